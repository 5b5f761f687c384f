// The module with a kelPltfm.dll that is not the build's stand-in: a program
// that knows nothing of the stand-in loads kelGif.fll from a folder where
// another platform library lies beside it, and reads and writes GIF files
// through it with the rows and bytes of the Linux 32-bit build.
#include <gtest/gtest.h>

#include <filesystem>

#include <windows.h>

#include "roundtrip/RoundTrip.h"

namespace kelgif::test {
namespace {

std::wstring FileOf(HMODULE module) {
    wchar_t path[MAX_PATH];
    return std::wstring(path, GetModuleFileNameW(module, path, MAX_PATH));
}

TEST(OtherPlatform, TheModuleNeedsNothingOfThePlatformButItsSixFunctions) {
    HMODULE module = LoadLibraryW(L"kelGif.fll");
    ASSERT_NE(module, nullptr) << "LoadLibrary: error " << GetLastError();
    HMODULE platform = GetModuleHandleW(L"kelPltfm.dll");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(GetProcAddress(platform, "kelTestReset"), nullptr) << "not the stand-in";
    EXPECT_EQ(std::filesystem::path(FileOf(platform)).parent_path(),
              std::filesystem::path(FileOf(module)).parent_path());

    auto getPlugStruct = reinterpret_cast<GetPlugStructFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "GetPlugStruct")));
    ASSERT_NE(getPlugStruct, nullptr);
    EXPECT_GT(CheckRoundTrips(getPlugStruct), 0u);
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
} // namespace kelgif::test
