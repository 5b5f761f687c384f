/*
 * Turns parsed options into one job per input file and runs them as a batch. RunCommand refuses
 * terminal input, settles the thread count and the shared memory budget, has MakeJobs plan the
 * outputs and wrap the work in closures, and hands these to RunBatch. A job returns its words in a
 * JobReport or fails by throwing, and the batch prints either in input order. Info without input
 * files describes the module instead and starts no batch.
 */
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "AtomicOutput.h"
#include "Batch.h"
#include "Failure.h"
#include "GifDecode.h"
#include "GifEncode.h"
#include "ImageFile.h"
#include "MemoryBudget.h"
#include "OutputPlan.h"
#include "Palette.h"
#include "PrintableText.h"
#include "Processors.h"
#include "StandardStreams.h"

namespace kelhost {
namespace {

// Descriptors one job holds at most: its input, its output and the output's
// folder while it is flushed, and a spare; and those the program keeps.
constexpr rlim_t kFilesPerJob = 4, kFilesKept = 16;

std::string Counted(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A colour table of that many entries; 0 for none.
std::string DescribeTable(int32_t entries) {
    return entries > 0 ? Counted(static_cast<size_t>(entries), "colour", "colours") : "none";
}

std::string DescribeGif(const GifSummary &gif) {
    const GifImageLayout &first = *gif.layout.first;
    GifRectangle r = ReadRectangle(first.stored, gif.layout.screenWidth, gif.layout.screenHeight);
    std::ostringstream text;
    text << "screen " << gif.image.width << "x" << gif.image.height << ", global table "
         << DescribeTable(gif.image.palette.present != 0 ? gif.image.palette.count : 0) << "; image " << r.width << "x"
         << r.height << " at " << r.left << "," << r.top << ", " << (first.interlaced ? "interlaced" : "not interlaced")
         << ", local table " << DescribeTable(first.localColours);
    // The int{} makes the stream print a number; a byte-sized index would otherwise come out as a
    // character.
    if (first.transparentIndex) text << ", transparent colour " << int{*first.transparentIndex} << " (not kept)";
    text << "; " << Counted(gif.layout.imageCount, "image", "images");
    if (gif.layout.imageCount > 1) text << " (only the first is read)";
    return text.str();
}

void PrintModule(const PlugModule &module) {
    PlugModule::Description description = module.Describe();
    std::string version = "unknown";
    if (description.version) {
        const auto &v = *description.version;
        version = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                  std::to_string(v[3]);
    }
    std::string pairs;
    // The first pair gets no space before it, so (1, 2) and (3, 4) print as "(1, 2) (3, 4)".
    for (auto [first, second] : description.pairs)
        pairs += (pairs.empty() ? "(" : " (") + std::to_string(first) + ", " + std::to_string(second) + ")";
    PrintOut("module:    " + Printable(module.path()) + "\nversion:   " + version + "\nfile type: " + description.fileType +
             "\npattern:   " + description.pattern + "\npairs:     " + pairs +
             "\n           (the number pairs that the module lists for its host; kelhost does not use them)\n");
}

std::string DescribeRaster(const Raster &raster) {
    std::string size = std::to_string(raster.width) + "x" + std::to_string(raster.height);
    return size + ", " + (raster.kind == PixelKind::Grey ? "grey" : Counted(raster.palette.size(), "colour", "colours"));
}

// An empty palette counts as grey, so Decode then adds no note about lost colours.
bool IsGrey(const std::vector<Colour> &palette) {
    for (const Colour &c : palette)
        if (c.red != c.green || c.green != c.blue) return false;
    return true;
}

// What every job needs beside its own file names.
struct JobContext {
    // The jobs hold this context by reference, so it and all it refers to must outlive them.
    // RunCommand keeps it on its stack, which is enough because RunBatch joins its threads before
    // it returns.
    const PlugModule &module;
    const Options &options;
    MemoryBudget &memory;
};

std::string ShownName(const std::string &path) { return path == kStandardStream ? "standard input" : path; }

// What was written, for standard output; nothing when the image itself went there.
std::string Written(const std::string &input, const PlannedOutput &output, const std::string &figures) {
    // An empty line makes Report print nothing, which keeps text out of the image data on standard
    // output.
    if (output.target == kStandardStream) return "";
    // The newline must be there: Report cuts the last character off before it makes the text
    // printable, then adds a newline of its own.
    return ShownName(input) + " -> " + output.target + ": " + figures + "\n";
}

// A batch's folder may be taken away, just before this job writes there, by
// another kelhost that made it too and could write nothing into it.
MissingFolder WhenFolderMissing(const PlannedOutput &output) {
    return output.intoOutputFolder ? MissingFolder::Remake : MissingFolder::Fail;
}

JobReport Decode(const JobContext &context, const std::string &input, const PlannedOutput &output,
                 std::atomic<double> &fraction) {
    // First, so that an output that cannot be made fails at once.
    AtomicOutput out(output.target, context.options.force, WhenFolderMissing(output));
    ImageAdmission admission(context.options.maxPixels, &context.memory, OutputBytesPerPixel(output.format));
    // Decoding moves the bar to 0.9 at most; the last tenth is for writing and Commit, and is
    // counted when the job's outcome is in.
    Raster raster = DecodeGif(context.module, input, admission, [&](double done) { fraction = done * 0.9; });
    WriteImage(raster, output.format, out.stream());
    // An exception from any step above skips this, and the destructor of out then drops the
    // temporary file, leaving the old target as it was.
    out.Commit();
    // Braces evaluate left to right, and only the notes are moved out of the raster, so its
    // palette can still be tested below.
    JobReport report{Written(input, output, DescribeRaster(raster)), std::move(raster.notes)};
    if (output.format == ImageFormat::Pgm && !IsGrey(raster.palette)) report.notes.push_back("colours turned into grey levels");
    return report;
}

JobReport Encode(const JobContext &context, const std::string &input, const PlannedOutput &output,
                 std::atomic<double> &fraction) {
    AtomicOutput out(output.target, context.options.force, WhenFolderMissing(output));
    bool interlace = context.options.interlace;
    // The module buffers an interlaced image whole.
    ImageAdmission admission(context.options.maxPixels, &context.memory, interlace ? 1 : 0);
    Raster raster = ReadImage(input, admission);
    // Must come before DescribeRaster, so that the colour count reported is that of the palette
    // handed to EncodeGif.
    ReduceToPalette(raster);
    fraction = 0.3;
    std::string figures = DescribeRaster(raster) + (interlace ? ", interlaced" : "");
    // The module's share runs from 0.3 to 1: half done shows as 0.3 + 0.5 * 0.7 = 0.65.
    EncodeGif(context.module, raster, interlace, out.stream(), [&](double done) { fraction = 0.3 + done * 0.7; });
    out.Commit();
    return {Written(input, output, figures), std::move(raster.notes)};
}

// Fills plan for decode and encode only. For info it stays empty, so RunCommand finds no made
// folders in it to take away.
std::vector<Job> MakeJobs(const JobContext &context, OutputPlan &plan) {
    const Options &options = context.options;
    std::vector<Job> jobs;
    if (options.command == Command::Info) {
        for (const auto &input : options.inputs)
            jobs.push_back({ShownName(input), [&context, input](std::atomic<double> &) {
                                GifSummary gif = ReadGifSummary(context.module, input, context.options.maxPixels);
                                std::vector<std::string> notes;
                                // What these two calls say becomes notes, which go to standard
                                // error and are dropped when quiet, while the description goes to
                                // standard output.
                                if (std::string clipping = DescribeClipping(gif.layout); !clipping.empty())
                                    notes.push_back(clipping);
                                if (std::string end = DescribeEnd(gif.layout); !end.empty()) notes.push_back(end);
                                return JobReport{ShownName(input) + ": " + DescribeGif(gif) + "\n", notes};
                            }});
        return jobs;
    }
    bool decode = options.command == Command::Decode;
    plan = PlanOutputs(options);
    // Outputs and inputs are paired by position, so the plan must hold one output for each input,
    // in the same order.
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        std::string input = options.inputs[i];
        PlannedOutput output = plan.outputs[i];
        // The names are captured by copy because these locals end with each turn of the loop, long
        // before a worker runs the job.
        jobs.push_back({ShownName(input), [&context, decode, input, output](std::atomic<double> &fraction) {
                            return decode ? Decode(context, input, output, fraction)
                                          : Encode(context, input, output, fraction);
                        }});
    }
    return jobs;
}

// One per processor this process may use unless asked, and never more than
// the open-file limit and an address-space limit let run at once.
unsigned JobThreads(const Options &options) {
    unsigned threads = options.jobs != 0 ? options.jobs : UsableProcessors();
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        // A limit of 256 leaves (256 - 16) / 4 = 60 jobs. The comparison comes first because
        // rlim_t is unsigned and a smaller limit would wrap round to a huge number.
        rlim_t room = files.rlim_cur > kFilesKept ? (files.rlim_cur - kFilesKept) / kFilesPerJob : 0;
        // Raises a room of 0 to one job, and never goes above the threads asked for. std::clamp
        // needs its bounds in order, so threads must be at least 1 here.
        threads = static_cast<unsigned>(std::clamp<rlim_t>(room, 1, threads));
    }
    return MemoryBudget::ThreadsWithinLimit(threads);
}

// Image data typed on a terminal is never whole: kelhost would wait for it.
// The first input that is a terminal, by whatever name.
std::optional<std::string> TerminalInput(const Options &options) {
    for (const auto &input : options.inputs)
        if (input == kStandardStream ? ::isatty(STDIN_FILENO) != 0 : NamesATerminal(input, O_RDONLY)) return input;
    return std::nullopt;
}

} // namespace

int RunCommand(const Options &options, const PlugModule &module, bool terminal) {
    if (options.command == Command::Info && options.inputs.empty()) {
        PrintModule(module);
        return 0;
    }
    // Checked before MakeJobs, so that a refusal comes before any output is planned or folder
    // made. It holds for info as well as for the conversions.
    if (std::optional<std::string> typed = TerminalInput(options); typed && !options.force)
        throw UsageError((*typed == kStandardStream ? "standard input" : *typed) +
                         " is a terminal, not an image file (redirect a file into kelhost, or --force)");
    BatchSettings settings;
    settings.threads = JobThreads(options);
    bool info = options.command == Command::Info;
    settings.quiet = options.quiet;
    settings.reports = info || !options.quiet; // info's descriptions are its output
    settings.progressBar = terminal;
    // Sized from the thread count, so settings.threads must be final by now. All jobs draw on this
    // one budget.
    MemoryBudget memory(MemoryBudget::ForThisMachine(settings.threads));
    JobContext context{module, options, memory};
    // Declared before interrupted, which needs the folder list for as long as it lives; locals are
    // destroyed in reverse order.
    OutputPlan plan;
    std::vector<Job> jobs = MakeJobs(context, plan);
    // Taken now because jobs is moved into RunBatch below and its size cannot be relied on
    // afterwards.
    size_t count = jobs.size();
    FoldersRemovedOnInterrupt interrupted(plan.madeFolders);
    size_t failed = RunBatch(std::move(jobs), settings);
    // One success is enough to keep the folders. The interrupt guard is still alive here, so a
    // signal during the removal is covered too.
    if (failed == count) RemoveMadeFolders(plan);
    // A single file's own line says enough. With 5 files of which 2 fail, this prints "3 written,
    // 2 failed".
    if (!info && !options.quiet && count > 1) {
        std::string summary = std::to_string(count - failed) + " written";
        if (failed != 0) summary += ", " + std::to_string(failed) + " failed";
        PrintOut(summary + "\n");
    }
    return failed == 0 ? 0 : 1;
}

} // namespace kelhost
