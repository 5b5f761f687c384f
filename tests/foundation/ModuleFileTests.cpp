// What the module file itself exports, imports and needs.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/Files.h"

namespace kelgif::test {
namespace {

std::string Capture(const std::string &command) {
    std::string output;
    RunCommand(command, &output);
    return output;
}

std::set<std::string> Symbols(const std::string &nmFlags) {
    std::set<std::string> names;
    std::istringstream lines(Capture("nm -D " + nmFlags + " '" KELGIF_MODULE_PATH "'"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string last, field;
        while (fields >> field) last = field;
        if (!last.empty()) names.insert(last.substr(0, last.find('@')));
    }
    return names;
}

TEST(ModuleFile, ExportsExactlyTheTwoEntryPoints) {
    EXPECT_EQ(Symbols("--defined-only"), (std::set<std::string>{"GetPlugInfo", "GetPlugStruct"}));
}

const std::set<std::string> kPlatformFunctions{"kelHeapAlloc", "kelHeapLock", "kelHeapUnlock",
                                               "kelHeapFree",  "kelMemCopy",  "kelMemZero"};

TEST(ModuleFile, ImportsThePlatformFunctionsAndDefinesNone) {
    auto undefined = Symbols("--undefined-only");
    for (const std::string &name : kPlatformFunctions) EXPECT_TRUE(undefined.count(name)) << name;
}

// The stand-in platform library also exports its test controls; a host's own
// has only the six functions, so the module may take nothing else from it.
// What the C library gives is bound to a GLIBC version; the weak references
// that the compiler's start-up files make may stay unresolved, and no others.
TEST(ModuleFile, ImportsNothingButThePlatformFunctionsAndTheCLibrary) {
    if (KELGIF_SANITIZED) GTEST_SKIP() << "a sanitizer build calls into its runtime";
    const std::set<std::string> startUpWeak{"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__"};
    std::istringstream lines(Capture("nm -D --undefined-only '" KELGIF_MODULE_PATH "'"));
    for (std::string type, name; lines >> type >> name;) {
        bool fromTheCLibrary = name.find("@GLIBC_") != std::string::npos;
        if (type == "w")
            EXPECT_TRUE(startUpWeak.count(name) || name.starts_with("__cxa_finalize@GLIBC_")) << "weakly imports " << name;
        else
            EXPECT_TRUE(kPlatformFunctions.count(name) || fromTheCLibrary) << "imports " << name;
    }
}

TEST(ModuleFile, NeedsOnlyThePlatformLibraryAndTheCLibrary) {
    if (KELGIF_SANITIZED) GTEST_SKIP() << "a sanitizer build links its runtime";
    std::string dynamic = Capture("readelf -d '" KELGIF_MODULE_PATH "'");
    std::set<std::string> needed;
    std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dynamic.begin(), dynamic.end(), entry); it != std::sregex_iterator(); ++it)
        needed.insert((*it)[1]);
    EXPECT_TRUE(needed.count("libkelPltfm.so"));
    for (const std::string &library : needed)
        EXPECT_TRUE(library == "libkelPltfm.so" || library == "libc.so.6") << "needs " << library;
    EXPECT_NE(dynamic.find("$ORIGIN"), std::string::npos) << "the platform library is found beside the module";
    std::string soname = Capture("readelf -d '" KELGIF_PLATFORM_PATH "'");
    EXPECT_NE(soname.find("Library soname: [libkelPltfm.so]"), std::string::npos);
}

TEST(ModuleFile, CarriesItsVersionAsANote) {
    std::string notes = Capture("readelf -n '" KELGIF_MODULE_PATH "'");
    EXPECT_NE(notes.find("kelGif"), std::string::npos) << notes;
    EXPECT_NE(notes.find("05 00 00 00 01 00 00 00 00 00 00 00 2a 00 00 00"), std::string::npos) << notes;
    // A host that walks the note segment takes the owner, the type and a
    // description of exactly four numbers: nothing may follow them.
    std::istringstream lines(notes.substr(notes.find("kelGif")));
    std::string owner, size, type, label, data;
    lines >> owner >> size >> type;
    std::getline(lines, label);
    std::getline(lines, data);
    EXPECT_EQ(owner + " " + size + " " + type, "kelGif 0x00000010 NT_VERSION") << notes;
    EXPECT_EQ(data.substr(0, data.find_last_not_of(' ') + 1),
              "   description data: 05 00 00 00 01 00 00 00 00 00 00 00 2a 00 00 00")
        << notes;
}

} // namespace
} // namespace kelgif::test
