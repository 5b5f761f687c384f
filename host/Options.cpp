#include "Options.h"

#include <charconv>

namespace kelhost {
namespace {

unsigned ParseJobs(const std::string &text) {
    unsigned jobs = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 256)
        throw UsageError("-j needs a number of jobs from 1 to 256, not '" + text + "'");
    return jobs;
}

Command ParseCommand(const std::string &word) {
    if (word == "info") return Command::Info;
    if (word == "decode") return Command::Decode;
    if (word == "encode") return Command::Encode;
    throw UsageError("unknown command '" + word + "' (info, decode or encode)");
}

// Walks the arguments, handing out option values.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string> &arguments) : arguments_(arguments) {}
    bool More() const { return next_ < arguments_.size(); }
    const std::string &Next() { return arguments_[next_++]; }
    // The value of an option given as "--name=value", "-nVALUE" or "--name value".
    std::string Value(const std::string &option, const std::string &inlineValue, bool hasInline) {
        if (hasInline) return inlineValue;
        if (!More()) throw UsageError(option + " needs a value");
        return Next();
    }

private:
    const std::vector<std::string> &arguments_;
    size_t next_ = 0;
};

} // namespace

Options ParseOptions(const std::vector<std::string> &list) {
    Options options;
    std::optional<Command> command;
    bool help = false, version = false, onlyFiles = false;
    Arguments arguments(list);
    while (arguments.More()) {
        const std::string &argument = arguments.Next();
        if (onlyFiles || argument.size() < 2 || argument[0] != '-') {
            if (!command)
                command = ParseCommand(argument);
            else
                options.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        bool isLong = argument.rfind("--", 0) == 0;
        size_t equals = argument.find('=');
        std::string name = isLong ? argument.substr(0, equals) : argument.substr(0, 2);
        bool hasInline = isLong ? equals != std::string::npos : argument.size() > 2;
        std::string inlineValue = !hasInline ? "" : isLong ? argument.substr(equals + 1) : argument.substr(2);
        if (name == "-h" || name == "--help") help = true;
        else if (name == "-V" || name == "--version") version = true;
        else if (name == "-q" || name == "--quiet") options.quiet = true;
        else if (name == "--interlace") options.interlace = true;
        else if (name == "-j" || name == "--jobs") options.jobs = ParseJobs(arguments.Value(name, inlineValue, hasInline));
        else if (name == "-o" || name == "--output") options.output = arguments.Value(name, inlineValue, hasInline);
        else if (name == "--module") options.module = arguments.Value(name, inlineValue, hasInline);
        else throw UsageError("unknown option '" + argument + "'");
        if (hasInline && (name == "-h" || name == "-V" || name == "-q"))
            throw UsageError("unknown option '" + argument + "'");
        if (hasInline && (name == "--help" || name == "--version" || name == "--quiet" || name == "--interlace"))
            throw UsageError(name + " takes no value");
    }
    if (help) return options.command = Command::Help, options;
    if (version) return options.command = Command::Version, options;
    if (!command) throw UsageError("no command given");
    options.command = *command;
    if (options.command != Command::Info && options.inputs.empty()) throw UsageError("no input files given");
    if (options.command != Command::Info && !options.output) throw UsageError("no output given (-o OUT)");
    if (options.command == Command::Info && options.output) throw UsageError("info writes no files (-o not wanted)");
    if (options.interlace && options.command != Command::Encode) throw UsageError("--interlace is for encode only");
    return options;
}

const char *const kHelpText = R"(Usage: kelhost COMMAND [OPTIONS] [FILES...]

Converts and inspects GIF images through the kelGif.fll plug-in module.

Commands:
  info [FILE.gif...]          without files: the module's description;
                              with files: each file's logical screen, first
                              image, interlacing and colour tables
  decode IN.gif... -o OUT     the first image of each GIF as PNG (indexed,
                              with its palette), PPM, PGM or PAM, chosen by
                              OUT's extension
  encode IN... -o OUT         PNG, PGM, PPM or PAM images to GIF

With one input, OUT is the output file (or a folder to put it in); with
several, OUT is a folder (made when missing) and each output is named after
its input.

Options:
  -o, --output OUT   the output file or folder
  --interlace        encode: write interlaced GIFs
  -j, --jobs N       work on up to N files at once (default: one per core)
  -q, --quiet        print only errors
  --module PATH      the module to load (default: kelGif.fll beside kelhost,
                     else the installed one)
  -h, --help         show this help
  -V, --version      show kelhost's version

Colours: an indexed PNG keeps its palette and indices, 8-bit grey is written
without a table (the module's grey ramp), an image of at most 256 colours
gets an exact palette and one with more is quantized with dithering. Alpha
cannot be kept in the GIF: it is flattened onto white.

Outputs appear only when complete. Exit status: 0 when every file went
well, 1 when any failed (the others are still done), 2 for a usage error.

Examples:
  kelhost info
  kelhost info photo.gif logo.gif
  kelhost decode photo.gif -o photo.png
  kelhost decode *.gif -o frames/ -j 4
  kelhost encode scan.pgm -o scan.gif --interlace
  kelhost encode *.png -o gifs/
)";

} // namespace kelhost
