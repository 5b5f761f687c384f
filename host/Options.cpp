/*
 * Turns the words of a command line into an Options value, or throws UsageError with a message
 * that tries to say what was meant. ParseOptions lets getopt_long sort options from other words,
 * converts numbers as they come, then reads the command and hands the whole to Check, which tests
 * how the options, command and inputs fit together. The hint helpers run only once a mistake is
 * certain, so they choose the wording and never whether a line is accepted. Parsing goes through
 * getopt's global variables (optind, opterr, optarg, optopt), so two threads must not parse at
 * once.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <span>

#include "AtomicOutput.h"
#include "ImageFile.h"

namespace kelhost {
namespace {

namespace fs = std::filesystem;

// Long options without a short form.
enum : int { kInterlace = 256, kModule, kFormat, kMaxPixels };

// The leading colon makes getopt return ':' for a missing value and '?' for other mistakes, which
// OptionMistake tells apart. A colon after a letter means that the option takes a value.
constexpr const char *kShortOptions = ":hVqfj:o:";
// A null flag field makes getopt_long return the last field, so "--jobs" and "-j" reach the same
// case in ParseOptions. The options without a short form have values from 256 up, which no option
// letter can equal. The row of nulls must stay last: getopt_long and the loops below stop at its
// null name.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"force", no_argument, nullptr, 'f'},
    {"jobs", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"interlace", no_argument, nullptr, kInterlace},
    {"module", required_argument, nullptr, kModule},
    {"format", required_argument, nullptr, kFormat},
    {"max-pixels", required_argument, nullptr, kMaxPixels},
    {nullptr, 0, nullptr, 0},
};

unsigned ParseJobs(const std::string &text) {
    unsigned jobs = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    // from_chars stops at the first character that is no digit, so "4x" would pass as 4 if the end
    // were not compared too. Empty text and numbers too large for unsigned come back as an error.
    if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 256)
        throw UsageError("-j needs a number of jobs from 1 to 256, not '" + text + "'");
    return jobs;
}

// A count of pixels, with an optional k, M or G for thousands, millions or
// billions (as in "megapixel"), in either case: a count has no fractions
// that an m could stand for.
uint64_t ParsePixels(const std::string &text) {
    uint64_t count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // What follows the digits: 0 characters for "50000000", 1 for "50M", 2 for "50MB", which is
    // refused below.
    size_t rest = static_cast<size_t>(text.data() + text.size() - end);
    uint64_t scale = 1;
    if (rest == 1) {
        char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(*end)));
        // An unknown letter gets the scale 0, which marks it for refusal below.
        scale = unit == 'K' ? 1'000 : unit == 'M' ? 1'000'000 : unit == 'G' ? 1'000'000'000 : 0;
    }
    // The test for a scale of 0 must come before the division by it. The division finds an
    // overflow before it can happen: 18446744073G still fits in 64 bits, 18446744074G does not.
    if (error != std::errc() || rest > 1 || scale == 0 || count == 0 || count > UINT64_MAX / scale)
        throw UsageError("--max-pixels needs a number of pixels such as 50000000 or 50M, not '" + text + "'");
    return count * scale;
}

// The words that ParseCommand knows, kept here for suggestions: a new command has to be added in
// both places, or a slip in its name gets no hint.
constexpr const char *kCommands[] = {"info", "decode", "encode", "help"};

// Edits (insertions, deletions, changes) that turn one word into the other.
size_t EditDistance(std::string_view a, std::string_view b) {
    // One row of the usual edit-distance table is enough. row[j] is the distance from the letters
    // of a taken so far to the first j letters of b; before any letter is taken that is j
    // insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // The value that the previous row had one column to the left. It is saved because row[j]
        // is overwritten in place.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            // The cheapest of dropping a letter of a, adding a letter of b, and keeping or
            // changing one. Two swapped neighbours count as 2 edits, so "inof" is 2 away from
            // "info".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The one name that a slip of one or two letters may have meant, or "".
std::string NearestName(std::string_view written, const std::vector<std::string_view> &names) {
    std::string nearest;
    // Short words get less room, or nearly anything would match them: "en" allows 0 edits, "decod"
    // 1 (5 / 3), and six letters or more 2. So "enocde" finds "encode", while "inof" is allowed 1
    // edit and finds nothing.
    size_t best = std::min<size_t>(2, written.size() / 3);
    for (std::string_view name : names) {
        size_t distance = EditDistance(written, name);
        // A distance equal to the limit counts only while nothing is found; later a name must be
        // strictly nearer, so the first of equally near names stays.
        if (distance < best || (distance == best && nearest.empty())) nearest = name, best = distance;
    }
    return nearest;
}

Command ParseCommand(const std::string &word) {
    if (word == "info") return Command::Info;
    if (word == "decode") return Command::Decode;
    if (word == "encode") return Command::Encode;
    if (word == "help") return Command::Help;
    // "kelhost a.gif", as other image tools take a file first.
    if (fs::path(word).has_extension() || fs::is_regular_file(word))
        throw UsageError("unknown command '" + word + "': the command comes first (info, decode or encode), as in 'kelhost info " + word + "'");
    // Reached only when the word does not look like a file, so a file whose name is close to a
    // command gets the message about word order instead.
    std::string nearest = NearestName(word, {std::begin(kCommands), std::end(kCommands)});
    throw UsageError("unknown command '" + word + "' (" + (nearest.empty() ? "info, decode or encode" : "did you mean " + nearest + "?") + ")");
}

const option *LongOption(int value) {
    // Finds the table row for a value that getopt left in optopt; null when no long option has it.
    for (const option *o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == value) return o;
    return nullptr;
}

// "--name" of "--name=value", as written.
std::string WithoutValue(const std::string &written) { return written.substr(0, written.find('=')); }

// "name" of "--name" or "--name=value"; nullopt for what is no long option.
std::optional<std::string> LongName(const std::string &written) {
    // A bare "--" passes this test and gives an empty name, not nullopt; callers for which that
    // matters must test for it.
    if (written.rfind("--", 0) != 0) return std::nullopt;
    return WithoutValue(written).substr(2);
}

// getopt takes any unique start of a long option's name, and calls a start
// that several share unknown too: the options that "--start" or
// "--start=value" may mean, as "--force or --format".
std::string LongOptionsStartingAs(const std::string &written) {
    const std::optional<std::string> start = LongName(written);
    if (!start) return "";
    std::string names;
    // "--fo" gives "--force or --format". OptionMistake looks for the " or " to tell an ambiguous
    // start from one that fits nothing, so the separator must stay the same in both.
    for (const option *o = kLongOptions; o->name != nullptr; ++o)
        if (std::string_view(o->name).starts_with(*start)) names += (names.empty() ? "--" : " or --") + std::string(o->name);
    return names;
}

// What an unknown long option was likely meant as: a command written as an
// option, or an option's name with a slip.
std::string LongOptionHint(const std::string &written) {
    const std::optional<std::string> name = LongName(written);
    if (!name) return "";
    // Checked before the spelling, so that "--decode" is explained as a command and not compared
    // with option names.
    if (std::ranges::find(kCommands, *name) != std::end(kCommands))
        return " (" + *name + " is a command, without dashes: kelhost " + *name + " ...)";
    std::vector<std::string_view> names;
    for (const option *o = kLongOptions; o->name != nullptr; ++o) names.push_back(o->name);
    std::string nearest = NearestName(*name, names);
    return nearest.empty() ? "" : " (did you mean --" + nearest + "?)";
}

// A file whose name begins with a dash is read as options; as rm does, say
// how to name it.
std::string DashFileHint(const std::vector<std::string> &words) {
    for (const auto &word : words) {
        // Words after -- are file names already and need no hint.
        if (word == "--") break;
        // A lone "-" stands for standard input, so it is left out by its size.
        if (word.size() > 1 && word[0] == '-' && fs::is_regular_file(word))
            return " (to read the file " + word + ", write ./" + word + " or put -- before it)";
    }
    return "";
}

// getopt's report of a mistake, in words: the option as it was written.
UsageError OptionMistake(int result, const char *written, const std::vector<std::string> &words) {
    // optopt is read here as getopt left it, so no other getopt call may come between the failure
    // and this function.
    std::string text = written != nullptr ? written : "";
    // A long option is shown as the user wrote it, shortened or not. A short one may stand in a
    // group, as the j of "-qj", so its letter is taken from optopt.
    if (result == ':') return UsageError((text.rfind("--", 0) == 0 ? text : "-" + std::string(1, static_cast<char>(optopt))) + " needs a value");
    // getopt sets optopt to the option's value when a known long option without a value was given
    // one, as in "--quiet=1"; for an unknown or ambiguous long name it is 0.
    if (optopt != 0 && text.rfind("--", 0) == 0 && text.find('=') != std::string::npos && LongOption(optopt) != nullptr)
        return UsageError(WithoutValue(text) + " takes no value");
    if (optopt != 0 && text.rfind("--", 0) != 0)
        return UsageError("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'" + DashFileHint(words));
    // Two or more matches mean that getopt refused the start as ambiguous; otherwise the name is
    // unknown and the hints may help.
    if (std::string names = LongOptionsStartingAs(text); names.find(" or ") != std::string::npos)
        return UsageError("ambiguous option '" + WithoutValue(text) + "' (" + names + ")");
    return UsageError("unknown option '" + WithoutValue(text) + "'" + LongOptionHint(text) + DashFileHint(words));
}

void CheckFormat(const Options &options) {
    if (!options.format) return;
    const std::string &f = *options.format;
    std::optional<ImageFormat> format = FormatForWord(f);
    // False for gif and also for a word that names no format, so decode refuses both with one
    // message.
    bool image = format && *format != ImageFormat::Gif;
    if (options.command == Command::Info) throw UsageError("info writes no files (--format not wanted)");
    if (options.command == Command::Decode && !image)
        throw UsageError("decode writes png, ppm, pgm or pam, not '" + f + "'");
    // An empty optional is unequal to Gif, so an unknown word is refused here too. After this
    // function a given format is known to name one, and FolderFormat in OutputPlan.cpp
    // dereferences FormatForWord's result relying on that.
    if (options.command == Command::Encode && format != ImageFormat::Gif)
        throw UsageError("encode writes gif, not '" + f + "'");
}

void CheckStandardStreams(const Options &options) {
    size_t stdinCount = 0;
    for (const auto &input : options.inputs) stdinCount += input == kStandardStream ? 1 : 0;
    if (stdinCount > 0 && options.inputs.size() > 1) throw UsageError("standard input (-) can only be the one input");
    // An output that was not given compares unequal as well, so info ends here. Other names of
    // standard output were already turned into "-" by ParseOptions.
    if (options.output != kStandardStream) return;
    if (options.inputs.size() > 1) throw UsageError("several inputs cannot all be written to standard output");
    // "-" has no extension to take a format from. Encode needs none, as it writes only GIF.
    if (options.command == Command::Decode && !options.format)
        throw UsageError("writing to standard output needs --format (png, ppm, pgm or pam)");
}

// "decode a.gif b.png": the last input is a file that the command writes
// and cannot read, so it was meant as the output. After --, where every
// word is a file name, -o and the name go before the --.
std::string OutputHint(const Options &options, bool afterEnd) {
    if (options.inputs.size() < 2) return "";
    const std::string &last = options.inputs.back();
    std::optional<ImageFormat> format = FormatForName(last);
    // The two comparisons agree when the command could write the last name: for "decode a.gif
    // b.png" both are false and the hint is given, for "decode a.gif b.gif" they differ and there
    // is none.
    if (!format || (*format == ImageFormat::Gif) != (options.command == Command::Encode)) return "";
    return ": to write " + last + (afterEnd ? ", put -o " + last + " before --" : ", put -o before it");
}

// "decode -- -a.gif -o out.png": after -- every word is a file name, the
// -o that was meant as the output too.
std::string OutputAfterEndHint(std::span<const std::string> afterEnd) {
    for (const std::string &word : afterEnd) {
        std::optional<std::string> name = LongName(word);
        bool shortForm = word.starts_with("-o") && !word.starts_with("--"); // -o, or -oOUT
        // Shortened forms count, as getopt would have taken them: "--out=x.png" has the name
        // "out", a start of "output". The empty name of a second "--" is left out because every
        // word starts with it.
        if (shortForm || (name && !name->empty() && std::string_view("output").starts_with(*name)))
            return ": " + WithoutValue(word) + " after -- is taken as a file name, so put -o OUT before --";
    }
    return "";
}

void Check(const Options &options, const std::vector<std::string> &words) {
    // Info without files is allowed: it describes the module.
    if (options.command != Command::Info && options.inputs.empty()) throw UsageError("no input files given");
    if (options.command != Command::Info && !options.output) {
        // Words after -- are inputs, so the last input is one of them.
        const auto end = std::ranges::find(words, "--");
        // Empty when there is no --, so the step over it never goes past the end of the words.
        const std::span<const std::string> afterEnd(end == words.end() ? end : std::next(end), words.end());
        std::string hint = OutputAfterEndHint(afterEnd);
        // The misplaced -o is the surer sign, so the guess from the last input's name is made only
        // without one.
        if (hint.empty()) hint = OutputHint(options, !afterEnd.empty());
        throw UsageError("no output given (-o OUT)" + hint);
    }
    if (options.command == Command::Info && options.output) throw UsageError("info writes no files (-o not wanted)");
    if (options.output && options.output->empty()) throw UsageError("the output name is empty (-o OUT)");
    if (std::ranges::find(options.inputs, "") != options.inputs.end())
        throw UsageError("an input name is empty (as from an unset variable)");
    if (options.interlace && options.command != Command::Encode) throw UsageError("--interlace is for encode only");
    // These checks look at words only; whether files exist or collide is for PlanOutputs.
    CheckFormat(options);
    CheckStandardStreams(options);
}

} // namespace

Options ParseOptions(const std::vector<std::string> &list) {
    // getopt skips the first element as the program's name, so one is put before the arguments.
    std::vector<std::string> words{"kelhost"};
    words.insert(words.end(), list.begin(), list.end());
    std::vector<char *> argv;
    // These pointers reach into the strings of words, which must not grow or change until parsing
    // is done. getopt reorders the pointers only, so words and the caller's list keep their order.
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    Options options;
    bool help = false, version = false;
    optind = 0; // a full restart, so that the parser can run more than once
    // Silences getopt's own messages; mistakes are reported through UsageError alone.
    opterr = 0;
    for (int result; (result = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
        // optarg is null for an option without a value, and a string must not be built from null.
        std::string value = optarg != nullptr ? optarg : "";
        switch (result) {
        // Only noted, so that the rest of the line is still parsed: a mistake after -h is still
        // reported as one.
        case 'h': help = true; break;
        case 'V': version = true; break;
        case 'q': options.quiet = true; break;
        case 'f': options.force = true; break;
        case 'j': options.jobs = ParseJobs(value); break;
        case 'o':
            // Giving the same output twice does no harm and passes; of other repeated options with
            // a value the last one counts.
            if (options.output && *options.output != value)
                throw UsageError("two outputs given (-o " + *options.output + " and -o " + value + "): give one");
            options.output = value;
            break;
        case kInterlace: options.interlace = true; break;
        case kModule:
            if (value.empty()) throw UsageError("the module name is empty (--module PATH)");
            options.module = value;
            break;
        // Kept as written and judged later by CheckFormat, since the command that decides which
        // formats are allowed may not be known yet.
        case kFormat: options.format = value; break;
        case kMaxPixels: options.maxPixels = ParsePixels(value); break;
        // After a long option, optind is already past its word, so the one before it is shown. The
        // hints get list because argv has been reordered.
        default: throw OptionMistake(result, argv[static_cast<size_t>(optind - 1)], list);
        }
    }
    // Help and version need no command and skip Check, so they work beside an incomplete line;
    // help wins when both are given.
    if (help) return options.command = Command::Help, options;
    if (version) return options.command = Command::Version, options;
    if (optind >= argc) throw UsageError("no command given");
    // getopt has moved the words that are no options to the end, in order.
    options.command = ParseCommand(argv[static_cast<size_t>(optind)]);
    // Any words after "help" are ignored.
    if (options.command == Command::Help) return options;
    // Skips the command at optind and leaves out the closing null pointer, from which no string
    // could be made.
    options.inputs.assign(argv.begin() + optind + 1, argv.end() - 1);
    // /dev/stdout and its like are standard output by another name.
    if (options.output && NamesStandardOutput(*options.output)) options.output = kStandardStream;
    // Check needs the words in the user's order to find what stood after --, which argv no longer
    // shows.
    Check(options, list);
    return options;
}

// The extern declaration in Options.h gives this constant external linkage; without it a const
// here would be private to this file. Figures in the text repeat the code and must change with it:
// 128M is kDefaultMaxPixels, 1 to 256 the range in ParseJobs, and 512 MB and 1 GB are 4 and 8
// bytes for each of the 128 million pixels.
const char *const kHelpText = R"(Usage: kelhost COMMAND [OPTIONS] [FILES...]

Converts and inspects GIF images through the kelGif.fll plug-in module.

Commands:
  info [FILE.gif...]          without files: the module's description;
                              with files: each file's logical screen, first
                              image, interlacing, colour tables, number of
                              images and transparent colour
  decode IN.gif... -o OUT     the first image of each GIF as PNG (indexed,
                              with its palette), PPM, PGM or PAM, chosen by
                              OUT's extension or --format
  encode IN... -o OUT         PNG, PBM, PGM, PPM or PAM images to GIF
  help                        this help

With one input, OUT is the output file (or a folder to put it in); with
several, OUT is a folder (made with its parents when missing, and then not
named like an image file, as x.png; removed again when nothing could be
written into it) and each output is named after its input; an input
that is a folder fails as a file would. A FILE of - is standard input (the
one input then, and OUT a file, not a folder), an OUT of - standard output;
an OUT that names an open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N,
/proc/self/fd/N) is written straight to it, /dev/stdout exactly as -.
A FILE whose name begins with a dash is named ./-a.gif, or after --,
after which every word is a file name (so -o OUT goes before it).

Options:
  -o, --output OUT   the output file or folder (one)
  --format FORMAT    the output format, in any case: png, ppm (or pnm),
                     pgm or pam for decode (default: from OUT's
                     extension; png into a folder, where outputs
                     take the word given, as x.pnm for pnm; pgm makes
                     grey levels of colours), gif for encode (needed only
                     for a name of another format, as x.jpg); needed
                     for decode to standard output or to a name without
                     an extension (a device, say)
  --interlace        encode: write interlaced GIFs
  -f, --force        replace outputs that are read-only, and write image
                     data to a terminal or read it from one
  --max-pixels N     decode, encode: refuse images of more than N pixels,
                     before reading them (default 128M; k, M and G, in
                     either case, stand for thousand, million and
                     billion; info reads no pixels); an input
                     from a pipe or device is held in $TMPDIR, up to 4
                     bytes per pixel of N for a GIF (512 MB by default)
                     and 8 for an image to encode (1 GB), and refused at
                     once from its first bytes when it is no such file
  -j, --jobs N       work on up to N files at once, 1 to 256 (default:
                     one per core that kelhost may run on, within the
                     open-file limit and the memory)
  -q, --quiet        print only errors (info still prints its records)
  --module PATH      the module file to load, a name without / in the
                     current folder (default: kelGif.fll beside kelhost,
                     else the installed one)
  -h, --help         show this help
  -V, --version      show kelhost's version

Colours: an indexed PNG keeps its palette and indices, 8-bit grey gets the
module's 256-level grey ramp as its table, an image of at most 256 colours
gets an exact palette and one with more is quantized with dithering to at
most 256. Alpha cannot be kept in the GIF: it is flattened onto white. Only
the first image of a GIF is read, and its transparency is not kept.

Outputs appear only when complete and never replace an input. An output
that is a symbolic link is written to the file it names, and a replaced
file keeps its permissions. Exit status: 0 when every file went well, 1 when
any failed (the others are still done) or the module cannot be loaded, 2 for
a usage error (nothing is done). Each failure is
one line on standard error, "kelhost: FILE: why"; notes on what a file that
went well does not keep are marked "kelhost: FILE: note: what".

Examples:
  kelhost info
  kelhost info photo.gif logo.gif
  kelhost decode photo.gif -o photo.png
  kelhost decode *.gif -o frames/ -j 4
  kelhost decode - --format ppm -o - < photo.gif | pnmscale 2 > big.ppm
  kelhost encode scan.pgm -o scan.gif --interlace
  kelhost encode *.png -o gifs/
)";

} // namespace kelhost
