// The installed tree: a host project builds against it without the sources,
// through the CMake package and through pkg-config, and kelhost runs from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Files.h"
#include "HostRun.h"
#include "TestImages.h"

namespace fs = std::filesystem;
using namespace kelgif::test;
using ::testing::HasSubstr;

namespace {

// A tiny host: loads the module from the path it is given and prints what
// GetPlugInfo says.
const char *const kTinyHost = R"(#include <dlfcn.h>
#include <stdio.h>
#include <kelGif/PlugRecords.h>

int main(int argc, char **argv) {
    void *module = dlopen(argc > 1 ? argv[1] : KELGIF_MODULE_FILE, RTLD_NOW);
    if (!module) { fprintf(stderr, "%s\n", dlerror()); return 1; }
    GetPlugInfoFn getInfo;
    *(void **)&getInfo = dlsym(module, "GetPlugInfo");
    PlugInfo info;
    info.size = (int32_t)sizeof info;
    getInfo(&info);
    for (const uint16_t *c = info.fileType; *c; ++c) putchar((char)*c);
    putchar('\n');
    dlclose(module);
    return 0;
}
)";

const char *const kTinyProject = R"(cmake_minimum_required(VERSION 3.25)
project(tiny C)
find_package(kelGif 5.1 REQUIRED)
add_executable(tiny tiny.c)
target_link_libraries(tiny PRIVATE kelGif::kelGif)
target_compile_definitions(tiny PRIVATE KELGIF_MODULE_FILE="$<TARGET_FILE:kelGif::module>")
)";

void WriteText(const fs::path &path, const std::string &text) { WriteFileBytes(path, {text.begin(), text.end()}); }

int Shell(const std::string &command, std::string &output) {
    output.clear();
    return RunCommand("(" + command + ") 2>&1", &output);
}

class Installed : public ::testing::Test {
protected:
    // Staged as a package build stages it (DESTDIR), so that folders given
    // as full paths land in the stage too; the tree is then used from there,
    // away from the prefix it was made for.
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        std::string output;
        installed_ = Shell("DESTDIR=" + Quoted(Stage()) + " cmake --install " + Quoted(KELHOST_BUILD_DIR), output) == 0;
        if (!installed_) ADD_FAILURE() << output;
    }
    static void TearDownTestSuite() { delete folder_; }
    static fs::path Stage() { return folder_->path() / "stage"; }
    // Where a folder of the build's configuration (a full path) lies in the stage.
    static fs::path Staged(const char *folder) { return Stage() / fs::path(folder).relative_path(); }
    static fs::path Prefix() { return Staged(KELHOST_INSTALL_PREFIX); }
    static fs::path Bin() { return Staged(KELHOST_INSTALL_FULL_BINDIR); }
    static fs::path Lib() { return Staged(KELHOST_INSTALL_FULL_LIBDIR); }
    static fs::path Examples() { return Staged(KELHOST_INSTALL_FULL_DOCDIR) / "examples"; }
    static std::string PkgConfig() { return "PKG_CONFIG_PATH=" + Quoted(Lib() / "pkgconfig") + " pkg-config"; }
    // The command that builds a C host from one source against the install.
    static std::string CompileWithPkgConfig(const fs::path &source, const fs::path &program, const std::string &flags) {
        return Quoted(KELHOST_C_COMPILER) + " " + KELHOST_C_FLAGS + " " + flags + " -o " + Quoted(program) + " " +
               Quoted(source) + " $(" + PkgConfig() + " --cflags --libs kelgif)";
    }
    static fs::path Work() { return folder_->path(); }
    void SetUp() override {
        if (!installed_) GTEST_SKIP() << "the install failed";
    }

    static TempFolder *folder_;
    static bool installed_;
};
TempFolder *Installed::folder_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, HasTheUsualLayout) {
    const fs::path include = Staged(KELHOST_INSTALL_FULL_INCLUDEDIR) / "kelGif";
    for (const fs::path &file : {Bin() / "kelhost", include / "PlugRecords.h", include / "KelPlatform.h",
                                 Lib() / "kelGif.fll", Lib() / "libkelPltfm.so", Lib() / "cmake/kelGif/kelGifConfig.cmake",
                                 Lib() / "cmake/kelGif/kelGifConfigVersion.cmake", Lib() / "pkgconfig/kelgif.pc",
                                 Staged(KELHOST_INSTALL_FULL_MANDIR) / "man1/kelhost.1", Examples() / "describe.c",
                                 Examples() / "recode.c"})
        EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(Installed, KelhostFindsTheInstalledModule) {
    std::string output;
    ASSERT_EQ(Shell(Quoted(Bin() / "kelhost") + " info", output), 0) << output;
    EXPECT_THAT(output, HasSubstr("module:    " + (Lib() / "kelGif.fll").string()));
    EXPECT_THAT(output, HasSubstr("version:   5.1.0.42"));
}

TEST_F(Installed, AHostBuildsWithTheCMakePackage) {
    fs::path source = Work() / "tiny", build = Work() / "tiny-build";
    fs::create_directories(source);
    WriteText(source / "tiny.c", kTinyHost);
    WriteText(source / "CMakeLists.txt", kTinyProject);
    std::string toolchain = KELHOST_TOOLCHAIN;
    std::string configure = "cmake -S " + Quoted(source) + " -B " + Quoted(build) + " -DCMAKE_PREFIX_PATH=" +
                            Quoted(Prefix()) + " -DCMAKE_C_COMPILER=" + Quoted(KELHOST_C_COMPILER) +
                            " -DCMAKE_C_FLAGS=" + Quoted(KELHOST_C_FLAGS) +
                            (toolchain.empty() ? "" : " -DCMAKE_TOOLCHAIN_FILE=" + Quoted(toolchain));
    std::string output;
    ASSERT_EQ(Shell(configure, output), 0) << output;
    ASSERT_EQ(Shell("cmake --build " + Quoted(build), output), 0) << output;
    ASSERT_EQ(Shell(Quoted(build / "tiny"), output), 0) << output;
    EXPECT_EQ(output, "Gif(*.GIF)\n");
}

TEST_F(Installed, AHostBuildsWithPkgConfig) {
    fs::create_directories(Work() / "pc");
    WriteText(Work() / "pc/tiny.c", kTinyHost);
    std::string output;
    ASSERT_EQ(Shell(PkgConfig() + " --variable=module kelgif", output), 0) << output;
    std::string module = output.substr(0, output.find('\n'));
    EXPECT_TRUE(fs::equivalent(module, Lib() / "kelGif.fll")) << module;
    ASSERT_EQ(Shell(CompileWithPkgConfig(Work() / "pc/tiny.c", Work() / "pc/tiny", "-DKELGIF_MODULE_FILE=0"), output), 0)
        << output;
    ASSERT_EQ(Shell(Quoted(Work() / "pc/tiny") + " " + Quoted(module), output), 0) << output;
    EXPECT_EQ(output, "Gif(*.GIF)\n");
}

// The example hosts as a host developer finds them in the install: built
// with pkg-config alone, and the one that writes turns a GIF into one of the
// same pixels, sequential or interlaced, which it then leaves as it is; it
// writes only a new file.
TEST_F(Installed, TheExampleHostsBuildAndRecodeAGif) {
    fs::path work = Work() / "examples";
    fs::create_directories(work);
    std::string output;
    for (const char *example : {"describe", "recode"}) {
        fs::path source = Examples() / (std::string(example) + ".c");
        ASSERT_EQ(Shell(CompileWithPkgConfig(source, work / example, "-std=c11 -Wall -Wextra -Werror"), output), 0)
            << output;
    }
    std::string module = Quoted(Lib() / "kelGif.fll");
    std::string kelhost = Quoted(Bin() / "kelhost");
    IndexedImage image = PatternImage(37, 23, 200, 5);
    WriteIndexedPng(work / "pattern.png", image);
    ASSERT_EQ(Shell(kelhost + " encode -q " + Quoted(work / "pattern.png") + " -o " + Quoted(work / "in.gif"), output), 0)
        << output;
    ASSERT_EQ(Shell(Quoted(work / "describe") + " " + module + " " + Quoted(work / "in.gif"), output), 0) << output;
    EXPECT_THAT(output, HasSubstr("screen:    37 x 23, 256 colours"));
    WriteFileBytes(work / "six.gif", {'G', 'I', 'F', '8', '9', 'a'}); // a signature and nothing more
    EXPECT_EQ(Shell(Quoted(work / "describe") + " " + module + " " + Quoted(work / "six.gif"), output), 1);
    EXPECT_THAT(output, HasSubstr("six.gif: cannot read it (error -60)"));
    for (const char *layout : {"", " interlace"}) {
        SCOPED_TRACE(layout);
        fs::path once = work / "once.gif", twice = work / "twice.gif", png = work / "once.png";
        fs::remove(once);
        fs::remove(twice);
        std::string recode = Quoted(work / "recode") + " " + module + " ";
        ASSERT_EQ(Shell(recode + Quoted(work / "in.gif") + " " + Quoted(once) + layout, output), 0) << output;
        EXPECT_THAT(output, HasSubstr("37 x 23, 256 colours, written to"));
        ASSERT_EQ(Shell(recode + Quoted(once) + " " + Quoted(twice) + layout, output), 0) << output;
        EXPECT_EQ(ReadFileBytes(once), ReadFileBytes(twice));
        ASSERT_EQ(Shell(kelhost + " decode -q " + Quoted(once) + " -o " + Quoted(png), output), 0) << output;
        EXPECT_EQ(ReadPngRgb(png).rgb, image.Colours());
    }
    EXPECT_NE(Shell(Quoted(work / "recode") + " " + module + " " + Quoted(work / "pattern.png") + " " +
                        Quoted(work / "not.gif"),
                    output),
              0);
    EXPECT_THAT(output, HasSubstr("cannot read its first image"));
    EXPECT_FALSE(fs::exists(work / "not.gif"));
    // A file that is there already is neither cut short nor taken away.
    const std::vector<uint8_t> kept = ReadFileBytes(work / "pattern.png");
    EXPECT_NE(Shell(Quoted(work / "recode") + " " + module + " " + Quoted(work / "in.gif") + " " +
                        Quoted(work / "pattern.png"),
                    output),
              0);
    EXPECT_EQ(ReadFileBytes(work / "pattern.png"), kept);
}

} // namespace
