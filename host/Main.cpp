// kelhost: converts, inspects and batch-processes images through kelGif.fll.
#include <cstdio>
#include <new>
#include <unistd.h>

#include "AtomicOutput.h"
#include "Commands.h"
#include "Failure.h"
#include "Options.h"
#include "PlugModule.h"
#include "PrintableText.h"
#include "StandardStreams.h"

namespace {

// A run whose lines for standard output were lost has failed, like one
// whose image was lost.
int Finished(int status) {
    using namespace kelhost;
    std::optional<std::string> failure = StandardOutputFailure();
    if (!failure) return status;
    std::fprintf(stderr, "kelhost: cannot write standard output: %s\n", failure->c_str());
    // An earlier failure keeps its own status; only a 0 becomes 1.
    return status == 0 ? 1 : status;
}

} // namespace

int main(int argc, char **argv) {
    using namespace kelhost;
    // Comes before any file is opened: a new descriptor takes the lowest free number, so a file
    // could otherwise land on that of a closed standard stream.
    HoldClosedStandardStreams();
    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "kelhost: %s\nTry 'kelhost --help'.\n", Printable(e.what()).c_str());
        return 2;
    }
    // Help and version are answered before the module is loaded, so they work without one.
    // Finished runs after the printing, to catch output that was lost.
    if (options.command == Command::Help) return PrintOut(kHelpText), Finished(0);
    if (options.command == Command::Version) return PrintOut("kelhost " KELHOST_VERSION "\n"), Finished(0);

    AtomicOutput::InstallInterruptCleanup();
    try {
        PlugModule module(options.module.empty() ? DefaultModulePath() : options.module);
        return Finished(RunCommand(options, module, ::isatty(2) != 0));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "kelhost: %s\nTry 'kelhost --help'.\n", Printable(e.what()).c_str());
        return 2;
    } catch (const std::bad_alloc &) {
        // std::bad_alloc derives from std::exception, so this handler must stay above the general
        // one. Its message is a plain literal, with no string to build when memory has run out.
        std::fprintf(stderr, "kelhost: out of memory\n");
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kelhost: %s\n", Printable(e.what()).c_str());
        return 1;
    }
}
