// What the Windows module file itself exports, imports and needs, and its
// version resource and entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <windows.h>

#include "hostplatform/kelPltfmTest.h"
#include "support/HeapLog.h"
#include "support/Module.h"
#include "support/PeFile.h"

namespace kelgif::test {
namespace {

// Checks the built module file by parsing it rather than calling its functions, except in the
// entry point test. Read finds a file beside the test program and parses it, and each test then
// compares one part of the result. This set is shared by two tests: the module must import exactly
// these names, and the platform library must export at least these, so a change to it affects
// both.
const std::set<std::string> kPlatformFunctions = {"kelHeapAlloc", "kelHeapLock", "kelHeapUnlock",
                                                  "kelHeapFree",  "kelMemCopy",  "kelMemZero"};

std::filesystem::path BesideTheProgram(const char *name) {
    wchar_t program[MAX_PATH];
    // With a null module handle this gives the test program's own path, so the current directory
    // does not matter. The returned length excludes the terminator, as the wstring needs.
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    return std::filesystem::path(std::wstring(program, length)).parent_path() / name;
}

PeFile Read(const char *name) {
    std::string why;
    auto file = ReadPeFile(BesideTheProgram(name), &why);
    if (!file) ADD_FAILURE() << name << ": " << why;
    // An unreadable file has already been recorded as a failure, so the test goes on with an empty
    // PeFile instead of dereferencing nothing.
    return file.value_or(PeFile{});
}

std::string Lower(std::string text) {
    // Taking unsigned char matters: tolower on a negative char is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsSystemLibrary(const std::string &name) {
    const std::string lower = Lower(name);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    return lower == "kernel32.dll" || lower == "msvcrt.dll" || lower.rfind("api-ms-win-", 0) == 0;
}

TEST(ModuleFile, IsAn386Dll) {
    PeFile module = Read(KELGIF_MODULE_PATH);
    EXPECT_EQ(module.machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(module.characteristics & IMAGE_FILE_DLL);
}

TEST(ModuleFile, ExportsExactlyTheTwoEntryPoints) {
    PeFile module = Read(KELGIF_MODULE_PATH);
    EXPECT_EQ(module.exports, (std::set<std::string>{"GetPlugInfo", "GetPlugStruct"}));
    // The set of names alone would miss a nameless export, hence the separate count.
    EXPECT_EQ(module.exportedOrdinals, 2u) << "nothing is exported by ordinal alone";
}

TEST(ModuleFile, ImportsThePlatformFunctionsByNameFromKelPltfm) {
    PeFile module = Read(KELGIF_MODULE_PATH);
    // Must come before the operator[] below, which would insert an empty entry for a missing
    // library.
    ASSERT_TRUE(module.imports.count("kelPltfm.dll")) << "imports from kelPltfm.dll";
    EXPECT_EQ(module.imports["kelPltfm.dll"], kPlatformFunctions);
}

TEST(ModuleFile, NeedsOnlyThePlatformLibraryAndTheSystemsOwn) {
    PeFile module = Read(KELGIF_MODULE_PATH);
    for (const auto &[library, functions] : module.imports)
        EXPECT_TRUE(library == "kelPltfm.dll" || IsSystemLibrary(library)) << "needs " << library;
}

TEST(ModuleFile, CarriesItsVersionResource) {
    EXPECT_TRUE(IsModuleVersion(ReadVersionResource(BesideTheProgram(KELGIF_MODULE_PATH))));
}

// Its library entry point answers every notification with success and does
// nothing: no heap calls, no thread-local callbacks.
TEST(ModuleFile, EntryPointReportsSuccessAndDoesNothingElse) {
    PeFile module = Read(KELGIF_MODULE_PATH);
    EXPECT_FALSE(module.hasTlsDirectory);
    ASSERT_NE(LoadedModule().getPlugInfo, nullptr);
    // Finds a module that is already loaded and does not load one, so the LoadedModule call has to
    // come first.
    HMODULE loaded = GetModuleHandleA(KELGIF_MODULE_PATH);
    ASSERT_NE(loaded, nullptr);
    // The entry point is an offset from the address the module was loaded at.
    auto entry = reinterpret_cast<BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID)>(
        reinterpret_cast<uintptr_t>(loaded) + module.entryPoint);

    HeapLogScope log;
    const size_t liveBefore = kelTestLiveHandles();
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(entry(loaded, reason, nullptr), TRUE) << "notification " << reason;
    EXPECT_TRUE(HeapCalls().empty());
    EXPECT_EQ(kelTestLiveHandles(), liveBefore);
}

TEST(ModuleFile, ThePlatformStandInExportsWhatTheModuleImports) {
    PeFile platform = Read("kelPltfm.dll");
    for (const std::string &name : kPlatformFunctions) EXPECT_TRUE(platform.exports.count(name)) << name;
}

} // namespace
} // namespace kelgif::test
