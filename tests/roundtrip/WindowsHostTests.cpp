// The module as a Windows host uses it: kelGif.fll loaded by name with
// kelPltfm.dll beside it, its two exports found by name, its version read
// from its resource, and GIF files decoded and written back through the
// table of operations with the rows and bytes of the Linux 32-bit build.
#include <gtest/gtest.h>

#include <windows.h>

#include "RoundTrip.h"
#include "hostplatform/kelPltfmTest.h"
#include "support/PeFile.h"

namespace kelgif::test {
namespace {

template <typename Function> Function Export(HMODULE module, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(WindowsHost, LoadsTheModuleReadsItsVersionAndRoundTripsThroughIt) {
    HMODULE module = LoadLibraryW(L"kelGif.fll");
    ASSERT_NE(module, nullptr) << "LoadLibrary: error " << GetLastError();
    auto getPlugInfo = Export<GetPlugInfoFn>(module, "GetPlugInfo");
    auto getPlugStruct = Export<GetPlugStructFn>(module, "GetPlugStruct");
    ASSERT_NE(getPlugInfo, nullptr);
    ASSERT_NE(getPlugStruct, nullptr);

    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    EXPECT_TRUE(IsModuleVersion(ReadVersionResource(std::wstring(path, length))));

    PlugInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(getPlugInfo(&info), 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(info.fileType)), u"Gif(*.GIF)");

    EXPECT_GT(CheckRoundTrips(getPlugStruct), 0u);
    EXPECT_EQ(kelTestLiveHandles(), 0u);
    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
} // namespace kelgif::test
