// The host's file stream and atomic outputs.
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>

#include "AtomicOutput.h"
#include "Failure.h"
#include "FileStream.h"
#include "support/Files.h"

namespace fs = std::filesystem;
using namespace kelhost;
using kelgif::test::FileNames;
using kelgif::test::ReadFileBytes;
using kelgif::test::TempFolder;
using kelgif::test::WriteFileBytes;

namespace {

std::vector<uint8_t> Counting(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(FileStream, ReadsInPiecesOfAnySizeThroughTheModulesTable) {
    TempFolder folder;
    auto bytes = Counting(200000);
    WriteFileBytes(folder.path() / "in", bytes);
    auto stream = FileStream::OpenForReading((folder.path() / "in").string());
    PlugStream *table = stream->plugStream();
    std::vector<uint8_t> got;
    // One byte, three bytes, then pieces that cross the buffer's edges.
    for (int32_t count : {1, 3, 255, 70000, 1, 100000, 50000}) {
        std::vector<uint8_t> piece(static_cast<size_t>(count));
        int32_t read = table->read(table, piece.data(), count);
        got.insert(got.end(), piece.begin(), piece.begin() + read);
    }
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(stream->ranPastEnd());
    EXPECT_EQ(stream->readError(), 0);
}

TEST(FileStream, RewindsAfterTheProbeAndAfterLongReads) {
    TempFolder folder;
    auto bytes = Counting(150000);
    WriteFileBytes(folder.path() / "in", bytes);
    auto stream = FileStream::OpenForReading((folder.path() / "in").string());
    PlugStream *table = stream->plugStream();
    uint8_t head[6];
    for (int32_t skip : {6, 140000}) {
        std::vector<uint8_t> skipped(static_cast<size_t>(skip));
        ASSERT_EQ(table->read(table, skipped.data(), skip), skip);
        table->seek(table, 0, 0);
        EXPECT_EQ(stream->Position(), 0);
        ASSERT_EQ(table->read(table, head, 6), 6);
        EXPECT_TRUE(std::equal(head, head + 6, bytes.begin()));
    }
    EXPECT_FALSE(stream->ranPastEnd());
}

TEST(FileStream, WritesEverythingAndRewindsForAWriter) {
    TempFolder folder;
    fs::path path = folder.path() / "out";
    auto bytes = Counting(300000);
    {
        FileStream stream(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        PlugStream *table = stream.plugStream();
        table->seek(table, 0, 0);
        size_t at = 0;
        for (int32_t count : {1, 2, 3, 100000, 1, 65536, 134457}) {
            ASSERT_EQ(table->write(table, bytes.data() + at, count), count);
            at += static_cast<size_t>(count);
        }
        ASSERT_EQ(at, bytes.size());
        EXPECT_TRUE(stream.Flush());
    }
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST(FileStream, RemembersAFailedWriteThatTheCallerIgnored) {
    FileStream stream(::open("/dev/full", O_WRONLY));
    PlugStream *table = stream.plugStream();
    auto bytes = Counting(100000);
    table->write(table, bytes.data(), 10);      // buffered: no error yet
    table->write(table, bytes.data(), 100000);  // reaches the device
    EXPECT_EQ(stream.writeError(), ENOSPC);
    EXPECT_EQ(table->write(table, bytes.data(), 1), 0);
    EXPECT_FALSE(stream.Flush());
}

TEST(AtomicOutput, AppearsOnlyWhenCommitted) {
    // Also a name as long as a folder takes, which leaves no room to add to it.
    for (const std::string &name : {std::string("image.gif"), std::string(251, 'n') + ".gif"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        fs::path target = folder.path() / name;
        WriteFileBytes(target, {1, 2, 3});
        {
            AtomicOutput out(target.string(), false);
            out.stream().Write("new", 3);
            EXPECT_EQ(FileNames(folder.path()).size(), 2u); // the target and one temporary file beside it
            EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
            out.Commit();
        }
        EXPECT_EQ(FileNames(folder.path()), std::vector<std::string>{name});
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    }
}

TEST(AtomicOutput, FitsWhereverTheTargetsPathFits) {
    TempFolder folder;
    if (::pathconf(folder.path().c_str(), _PC_NAME_MAX) < 201) GTEST_SKIP() << "names of 200 bytes are too long here";
    // A target whose path is as long as the system takes, in folders deep
    // enough for that, with a name that leaves the temporary file no room
    // to be longer.
    const std::string name = std::string(40, 'n') + ".gif";
    fs::path deep = folder.path();
    while (deep.string().size() + 1 + 201 + 1 + name.size() < PATH_MAX - 1) deep /= std::string(200, 'd');
    deep /= std::string(PATH_MAX - 1 - deep.string().size() - 1 - 1 - name.size(), 'e');
    fs::create_directories(deep);
    fs::path target = deep / name;
    ASSERT_EQ(target.string().size(), size_t{PATH_MAX - 1});
    {
        AtomicOutput out(target.string(), false);
        out.stream().Write("new", 3);
        out.Commit();
    }
    EXPECT_EQ(FileNames(deep), std::vector<std::string>{name});
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(AtomicOutput, ABatchsFolderTakenAwayMeanwhileIsMadeAgain) {
    TempFolder folder;
    // As another kelhost that wrote nothing into the folder it also made
    // leaves it: gone between this one's plan and its output.
    fs::path target = folder.path() / "out" / "image.gif";
    {
        AtomicOutput out(target.string(), false, MissingFolder::Remake);
        out.stream().Write("new", 3);
        out.Commit();
    }
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    // A folder given wrongly for one output is not made, nor one that a
    // link left in the batch's folder points into.
    EXPECT_THROW(AtomicOutput((folder.path() / "typo" / "image.gif").string(), false), Failure);
    EXPECT_FALSE(fs::exists(folder.path() / "typo"));
    fs::create_symlink("../elsewhere/deep/linked.gif", folder.path() / "out" / "linked.gif");
    EXPECT_THROW(AtomicOutput((folder.path() / "out" / "linked.gif").string(), false, MissingFolder::Remake), Failure);
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
}

TEST(AtomicOutput, LeavesNothingWhenAbandoned) {
    TempFolder folder;
    {
        AtomicOutput out((folder.path() / "image.gif").string(), false);
        out.stream().Write("partial", 7);
    }
    EXPECT_TRUE(FileNames(folder.path()).empty());
}

TEST(AtomicOutput, NamesTheTargetWhenItsFolderIsMissing) {
    TempFolder folder;
    std::string target = (folder.path() / "missing" / "image.gif").string();
    try {
        AtomicOutput out(target, false);
        FAIL() << "made a temporary file in a missing folder";
    } catch (const Failure &failure) {
        EXPECT_NE(std::string(failure.what()).find(target), std::string::npos) << failure.what();
    }
}

} // namespace
