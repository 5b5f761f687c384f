#include "Commands.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "AtomicOutput.h"
#include "Batch.h"
#include "Failure.h"
#include "GifDecode.h"
#include "GifEncode.h"
#include "ImageFile.h"
#include "Palette.h"

namespace fs = std::filesystem;

namespace kelhost {
namespace {

std::string DescribeTable(const PlugPalette &palette) {
    return palette.present ? std::to_string(palette.count) + " colours" : "none";
}

std::string DescribeGif(const GifSummary &gif) {
    const PlugFrameInfo &frame = gif.frame;
    std::ostringstream text;
    text << "screen " << gif.image.width << "x" << gif.image.height << ", global table "
         << DescribeTable(gif.image.palette) << "; image " << frame.right - frame.left << "x"
         << frame.bottom - frame.top << " at " << frame.left << "," << frame.top << ", "
         << (gif.interlaced ? "interlaced" : "not interlaced") << ", local table " << DescribeTable(frame.palette);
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
    for (auto [first, second] : description.pairs)
        pairs += (pairs.empty() ? "(" : " (") + std::to_string(first) + ", " + std::to_string(second) + ")";
    std::printf("module:    %s\nversion:   %s\nfile type: %s\npattern:   %s\npairs:     %s\n", module.path().c_str(),
                version.c_str(), description.fileType.c_str(), description.pattern.c_str(), pairs.c_str());
}

// Where each input's output goes: OUT itself for one input (or inside it
// when it is a folder or ends with a slash), else OUT as a folder, made
// when missing.
std::vector<std::string> PlanOutputs(const Options &options, const char *folderExtension) {
    const std::string &out = *options.output;
    std::error_code error;
    bool folder = fs::is_directory(out, error);
    bool wantsFolder = options.inputs.size() > 1 || out.ends_with('/');
    if (wantsFolder && !folder) {
        std::string bare = out.substr(0, out.find_last_not_of('/') + 1); // "file/" names no file
        if (fs::exists(bare.empty() ? out : bare, error)) throw UsageError(out + " is not a folder (several inputs need an output folder)");
        if (!fs::create_directory(out, error) && error)
            throw Failure("cannot make the folder " + out + ": " + error.message());
        folder = true;
    }
    std::vector<std::string> outputs;
    std::set<std::string> seen;
    for (const auto &input : options.inputs) {
        std::string target = folder ? (fs::path(out) / fs::path(input).stem()).string() + folderExtension : out;
        if (!seen.insert(fs::path(target).lexically_normal().string()).second)
            throw UsageError("two inputs would both be written to " + target);
        outputs.push_back(target);
    }
    return outputs;
}

std::string Counted(size_t count, const char *what) { return std::to_string(count) + " " + what; }

std::string DescribeRaster(const Raster &raster) {
    std::string size = std::to_string(raster.width) + "x" + std::to_string(raster.height);
    return size + ", " + (raster.kind == PixelKind::Grey ? "grey" : Counted(raster.palette.size(), "colours"));
}

bool IsGrey(const std::vector<Colour> &palette) {
    for (const Colour &c : palette)
        if (c.red != c.green || c.green != c.blue) return false;
    return true;
}

JobReport Decode(const PlugModule &module, const std::string &input, const std::string &target,
                 std::atomic<double> &fraction) {
    std::optional<ImageFormat> format = FormatForName(target);
    AtomicOutput out(target); // first, so that an output that cannot be made fails at once
    Raster raster = DecodeGif(module, input, [&](double done) { fraction = done * 0.9; });
    WriteImage(raster, *format, out.stream());
    out.Commit();
    JobReport report;
    if (format == ImageFormat::Pgm && !IsGrey(raster.palette)) report.notes.push_back("colours turned into grey levels");
    report.output = input + " -> " + target + ": " + DescribeRaster(raster) + "\n";
    return report;
}

JobReport Encode(const PlugModule &module, const std::string &input, const std::string &target, bool interlace,
                 std::atomic<double> &fraction) {
    AtomicOutput out(target);
    Raster raster = ReadImage(input);
    ReduceToPalette(raster);
    fraction = 0.3;
    std::string figures = DescribeRaster(raster) + (interlace ? ", interlaced" : "");
    EncodeGif(module, raster, interlace, out.stream(), [&](double done) { fraction = 0.3 + done * 0.7; });
    out.Commit();
    return {input + " -> " + target + ": " + figures + "\n", std::move(raster.notes)};
}

std::vector<Job> MakeJobs(const Options &options, const PlugModule &module) {
    std::vector<Job> jobs;
    if (options.command == Command::Info) {
        for (const auto &input : options.inputs)
            jobs.push_back({input, [&module, input](std::atomic<double> &) {
                                return JobReport{input + ": " + DescribeGif(ReadGifSummary(module, input)) + "\n", {}};
                            }});
        return jobs;
    }
    bool decode = options.command == Command::Decode;
    std::vector<std::string> outputs = PlanOutputs(options, decode ? ".png" : ".gif");
    if (decode)
        for (const auto &target : outputs)
            if (!FormatForName(target))
                throw UsageError("cannot tell the format of " + target + " (use .png, .ppm, .pgm or .pam)");
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string input = options.inputs[i], target = outputs[i];
        bool interlace = options.interlace;
        jobs.push_back({input, [&module, decode, interlace, input, target](std::atomic<double> &fraction) {
                            return decode ? Decode(module, input, target, fraction)
                                          : Encode(module, input, target, interlace, fraction);
                        }});
    }
    return jobs;
}

} // namespace

int RunCommand(const Options &options, const PlugModule &module, bool terminal) {
    if (options.command == Command::Info && options.inputs.empty()) {
        PrintModule(module);
        return 0;
    }
    BatchSettings settings;
    settings.threads = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    settings.quiet = options.quiet;
    settings.progressBar = terminal;
    bool info = options.command == Command::Info;
    if (info) settings.quiet = false; // its output is the point
    std::vector<Job> jobs = MakeJobs(options, module);
    return RunBatch(std::move(jobs), settings) == 0 ? 0 : 1;
}

} // namespace kelhost
