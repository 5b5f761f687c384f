#include "OutputPlan.h"

#include <filesystem>
#include <map>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutput.h"
#include "Failure.h"
#include "LetterCase.h"

namespace fs = std::filesystem;

namespace kelhost {
namespace {

std::string Upper(ImageFormat format) { return UpperCase(ExtensionOf(format) + 1); }

// Image formats that kelhost neither reads nor writes, by the extensions
// that name them: such a name asks for what neither command makes.
std::optional<std::string> OtherImageFormat(const std::string &out) {
    static const std::pair<const char *, const char *> kOthers[] = {
        {".jpg", "JPEG"}, {".jpeg", "JPEG"}, {".bmp", "BMP"}, {".tif", "TIFF"},
        {".tiff", "TIFF"}, {".webp", "WebP"}, {".ico", "ICO"}, {".avif", "AVIF"},
    };
    std::string extension = fs::path(out).extension().string();
    for (const auto &[name, format] : kOthers)
        if (::strcasecmp(extension.c_str(), name) == 0) return format;
    return std::nullopt;
}

// Each format named here is said as written, so its first letter tells the
// article: "an AVIF file", "a PNG file".
std::string WithArticle(const std::string &format) {
    return (std::string("AEIOU").find(format.front()) != std::string::npos ? "an " : "a ") + format;
}

// The format of a single output file: --format, else the name's extension;
// the two must agree, and the command must write it. Encode writes only GIF,
// so a name that says no format takes that.
ImageFormat FileFormat(const Options &options, const std::string &out) {
    bool decode = options.command == Command::Decode;
    std::optional<ImageFormat> named = FormatForName(out);
    std::optional<ImageFormat> asked = options.format ? FormatForWord(*options.format) : std::nullopt;
    if (named && asked && *named != *asked)
        throw UsageError(out + " names a " + Upper(*named) + " file, but --format asks for " + Upper(*asked));
    // Read by encode, written by neither command.
    if (::strcasecmp(fs::path(out).extension().c_str(), ".pbm") == 0)
        throw UsageError(decode ? "decode writes PNG, PPM, PGM or PAM, not PBM (" + out + ")"
                                : "encode writes GIF, but " + out + " names a PBM file");
    // Unless --format says which is meant.
    if (std::optional<std::string> other = OtherImageFormat(out); other && !asked)
        throw UsageError(decode ? "decode writes PNG, PPM, PGM or PAM, not " + *other + " (" + out + ")"
                                : "encode writes GIF, but " + out + " names " + WithArticle(*other) + " file");
    std::optional<ImageFormat> format = asked ? asked : named;
    if (!decode && !format) format = ImageFormat::Gif;
    if (!format) throw UsageError("cannot tell the format of " + out + " (use .png, .ppm, .pgm or .pam, or --format)");
    if (decode && *format == ImageFormat::Gif)
        throw UsageError("decode writes PNG, PPM, PGM or PAM, not GIF (" + out + ")");
    if (!decode && *format != ImageFormat::Gif)
        throw UsageError("encode writes GIF, but " + out + " names a " + Upper(*format) + " file");
    return *format;
}

ImageFormat FolderFormat(const Options &options) {
    if (options.format) return *FormatForWord(*options.format);
    return options.command == Command::Decode ? ImageFormat::Png : ImageFormat::Gif;
}

bool IsFolder(const Options &options) {
    const std::string &out = *options.output;
    std::error_code error;
    if (out == kStandardStream) return false;
    if (fs::is_directory(out, error)) return true;
    bool single = options.inputs.size() == 1;
    if (single && !out.ends_with('/')) return false;
    std::string bare = out.substr(0, out.find_last_not_of('/') + 1); // "file/" names no file
    if (fs::exists(bare.empty() ? out : bare, error))
        throw UsageError(out + " is not a folder (" +
                         (single ? "a trailing slash names a folder" : "several inputs need an output folder") + ")");
    // A new folder named like an image file is far more likely a mistake.
    if (!out.ends_with('/') && FormatForName(out))
        throw UsageError(out + " names an image file, but several inputs need an output folder (end it with / to make"
                               " a folder of that name)");
    return true;
}

// Only once the command is known to go ahead: a refused one makes nothing.
// Each folder made is noted, so that only those are taken away again.
std::vector<std::string> MakeFolder(const std::string &out) {
    std::vector<std::string> made;
    fs::path folder;
    for (const auto &part : fs::path(out)) {
        folder /= part;
        if (part.empty()) continue; // the end of "out/"
        std::error_code error;
        if (fs::create_directory(folder, error)) made.push_back(folder.string());
        // The system's words, "File exists", would say the folder is there.
        else if (error == std::errc::file_exists)
            throw Failure("cannot make the folder " + out + ": " + folder.string() + " is there, but not a folder");
        else if (error) throw Failure("cannot make the folder " + out + ": " + error.message());
    }
    return made;
}

// The word that --format was given as, so that "--format pnm" names a.pnm,
// as the user would look for it.
std::string FolderExtension(const Options &options, ImageFormat format) {
    if (!options.format) return ExtensionOf(format);
    return LowerCase(*options.format).insert(0, 1, '.');
}

std::vector<PlannedOutput> Targets(const Options &options) {
    const std::string &out = *options.output;
    if (!IsFolder(options)) return {{out, FileFormat(options, out)}};
    ImageFormat format = FolderFormat(options);
    const std::string extension = FolderExtension(options, format);
    std::vector<PlannedOutput> outputs;
    for (const auto &input : options.inputs) {
        if (input == kStandardStream) throw UsageError("standard input needs an output file name, not a folder");
        outputs.push_back({(fs::path(out) / fs::path(input).stem()).string() + extension, format, true});
    }
    return outputs;
}

std::string Twice(const std::string &first, const std::string &second, const std::string &target) {
    if (first == second) return first + " is given twice (both would be written to " + target + ")";
    return first + " and " + second + " would both be written to " + target;
}

// A file as the system knows it, whatever path leads to it.
using FileIdentity = std::pair<dev_t, ino_t>;

void RefuseCollisions(const Options &options, const std::vector<PlannedOutput> &outputs) {
    // Each path is looked at once, so that a batch of many files plans in
    // time that grows with its count, not its square.
    std::vector<std::optional<FileIdentity>> inputs;
    // A folder among the inputs fails as that one file does, when it is
    // read; its output name (out/.png for da/) is never written.
    std::vector<bool> folders;
    for (const auto &input : options.inputs) {
        struct stat in {};
        bool standard = input == kStandardStream;
        bool found = (standard ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in)) == 0;
        folders.push_back(found && S_ISDIR(in.st_mode));
        inputs.push_back(found && S_ISREG(in.st_mode) ? std::optional<FileIdentity>({in.st_dev, in.st_ino}) : std::nullopt);
    }
    // Outputs planned for one folder differ only by their inputs' stems, so
    // a name given twice, or a.gif beside a.GIF, shows here.
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (folders[i]) continue;
        auto [first, added] = seen.try_emplace(fs::path(outputs[i].target).lexically_normal().string(), i);
        if (!added) throw UsageError(Twice(options.inputs[first->second], options.inputs[i], outputs[i].target));
    }
    // The same file also through another path, a hard link or a symbolic
    // link, or as the file that standard input reads.
    std::map<FileIdentity, size_t> existing;
    for (size_t i = 0; i < outputs.size(); ++i) {
        struct stat status {};
        bool standard = outputs[i].target == kStandardStream; // "> a.gif" or "1<> a.gif" in the shell
        if ((standard ? ::fstat(STDOUT_FILENO, &status) : ::stat(outputs[i].target.c_str(), &status)) != 0 ||
            !S_ISREG(status.st_mode))
            continue; // a device takes any number of writes
        auto [first, added] = existing.try_emplace({status.st_dev, status.st_ino}, i);
        if (!added)
            throw UsageError(outputs[first->second].target + " and " + outputs[i].target + " are the same file: " +
                             options.inputs[first->second] + " and " + options.inputs[i] + " would both be written to it");
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto same = inputs[i] ? existing.find(*inputs[i]) : existing.end();
        if (same == existing.end()) continue;
        std::string input = options.inputs[i] == kStandardStream ? "on standard input" : options.inputs[i];
        // Written into as it is read, whether replaced or appended to.
        if (outputs[same->second].target == kStandardStream)
            throw UsageError("standard output is the input " + input + " itself (redirect it to another file)");
        throw UsageError(outputs[same->second].target + " is the input " + input + " itself: it would be lost");
    }
}

} // namespace

OutputPlan PlanOutputs(const Options &options) {
    std::vector<PlannedOutput> outputs = Targets(options);
    RefuseCollisions(options, outputs);
    bool terminal = false;
    for (const auto &output : outputs) terminal |= WritesToTerminal(output.target);
    if (terminal && !options.force) throw UsageError("image data is not written to a terminal (redirect it, or --force)");
    std::vector<std::string> made = IsFolder(options) ? MakeFolder(*options.output) : std::vector<std::string>{};
    return {std::move(outputs), std::move(made)};
}

void RemoveMadeFolders(const OutputPlan &plan) {
    // rmdir takes only an empty folder: whatever else put a file there stays.
    for (auto folder = plan.madeFolders.rbegin(); folder != plan.madeFolders.rend(); ++folder)
        if (::rmdir(folder->c_str()) != 0) return;
}

} // namespace kelhost
