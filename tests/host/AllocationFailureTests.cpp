// Opening an input or an output when an allocation fails on the way: no
// temporary file stays behind and no descriptor leaks, whichever allocation
// it is. The program's operator new is replaced here so that the n-th
// allocation from a point on can be made to fail.
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

#include "AtomicOutput.h"
#include "FileStream.h"
#include "support/Files.h"

namespace {

// Allocations left before one fails; negative: none fails.
std::atomic<long> allocationsBeforeFailure{-1};

void *Allocate(size_t size) {
    long left = allocationsBeforeFailure.load();
    while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

} // namespace

void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

namespace fs = std::filesystem;
using kelgif::test::FileNames;
using kelgif::test::TempFolder;
using kelgif::test::WriteFileBytes;

size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Runs `open` with the first, second, ... allocation failing until it gets
// through; after each failure the folder and the descriptors are as before.
template <typename Open> void EachAllocationFailing(const fs::path &folder, Open open) {
    std::vector<std::string> names = FileNames(folder);
    size_t descriptors = OpenDescriptors();
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        bool opened = false;
        allocationsBeforeFailure = n;
        try {
            opened = open();
        } catch (const std::bad_alloc &) {
        } catch (const std::exception &failure) {
            // A failure reported in words is as good, if the words are those.
            EXPECT_STREQ(failure.what(), "out of memory");
        }
        allocationsBeforeFailure = -1;
        EXPECT_EQ(FileNames(folder), names);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (opened) return;
        ASSERT_LT(n, 1000) << "never opened";
    }
}

TEST(OpeningUnderAllocationFailure, AnOutputLeavesNoTemporaryFileAndNoDescriptor) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "old.png", {1, 2, 3});
    for (const char *name : {"new.png", "old.png"}) {
        SCOPED_TRACE(name);
        std::string target = (folder.path() / name).string();
        EachAllocationFailing(folder.path(), [&] {
            kelhost::AtomicOutput out(target, false);
            return true; // abandoned, so nothing is written
        });
    }
}

// TMPDIR as given (none where empty) while it lives, then as it was.
class TemporaryFolderNamed {
public:
    explicit TemporaryFolderNamed(const fs::path &folder) {
        const char *was = std::getenv("TMPDIR");
        if (was != nullptr) was_ = was;
        if (folder.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderNamed() {
        if (was_) ::setenv("TMPDIR", was_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> was_;
};

// Standard input read from the descriptor (which it takes) while it lives.
class StandardInputFrom {
public:
    explicit StandardInputFrom(int descriptor) : saved_(::dup(STDIN_FILENO)) {
        ::dup2(descriptor, STDIN_FILENO);
        ::close(descriptor);
    }
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(OpeningUnderAllocationFailure, AnInputLeaksNoDescriptor) {
    TempFolder folder;
    fs::path file = folder.path() / "in.gif";
    WriteFileBytes(file, {'G', 'I', 'F'});
    EachAllocationFailing(folder.path(), [&] { return kelhost::FileStream::OpenForReading(file.string()) != nullptr; });
    // A pipe is copied into an anonymous file first; both ends are the test's.
    // The temporary folder's name is short (/tmp) or, from TMPDIR, long
    // enough that holding it takes an allocation of its own.
    for (const fs::path &temporary : {fs::path(), folder.path()}) {
        SCOPED_TRACE("TMPDIR=" + temporary.string());
        TemporaryFolderNamed named(temporary);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], "GIF", 3), 3);
        ::close(ends[1]);
        StandardInputFrom input(ends[0]);
        EachAllocationFailing(folder.path(), [&] { return kelhost::FileStream::OpenForReading("-") != nullptr; });
    }
}

} // namespace
