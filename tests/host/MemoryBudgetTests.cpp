// The memory budget of parallel jobs and the admission of images to it.
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

#include "Failure.h"
#include "MemoryBudget.h"
#include "support/Files.h"

using namespace kelhost;

namespace fs = std::filesystem;

namespace {

// Checks three layers of one subject: the blocking budget, the admission that holds a share of it
// for one image, and the lookup of a limit in control group files. Blocking is seen from outside:
// a reservation runs in std::async, a 50 ms wait on its future must time out, and a release must
// then let it finish. The lookup reads a tree built in a temporary folder, so the machine's own
// control groups play no part.
TEST(MemoryBudget, AJobWaitsUntilTheOthersLeaveRoomButAloneGetsAnySize) {
    MemoryBudget budget(100);
    budget.Reserve(250); // alone: more than the whole budget
    auto second = std::async(std::launch::async, [&] { budget.Reserve(10); });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    budget.Release(250);
    // Waits until the 10 bytes are really held; without this the 90 below could be reserved first
    // and the sums would differ.
    second.get();
    budget.Reserve(90); // 10 + 90 fit
    auto third = std::async(std::launch::async, [&] { budget.Reserve(1); });
    // 10 + 90 + 1 is 101, one over the budget; once the 10 go, 91 fit.
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    budget.Release(10);
    third.get();
}

TEST(ImageAdmission, RefusesSizesBeyondTheLimitsAndHoldsItsShareUntilItGoes) {
    MemoryBudget budget(1000);
    struct Case {
        int64_t width, height;
        const char *message;
    } refused[] = {
        {65536, 1, "the image is too large (65536x1; at most 65535x65535)"},
        {1, 70000, "the image is too large (1x70000; at most 65535x65535)"},
        {11, 10, "the image is too large (11x10, 110 pixels; at most 100 pixels, see --max-pixels)"},
        {0, 5, "the image is empty (0x5)"},
    };
    for (const auto &c : refused) {
        ImageAdmission admission(100, &budget);
        try {
            admission.Admit(c.width, c.height, 1);
            ADD_FAILURE() << "admitted " << c.width << "x" << c.height;
        } catch (const Failure &failure) {
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
    // Declared outside the block because the future of std::async waits for its task when
    // destroyed. Inside, it would go before the admission does and wait forever for the room that
    // the admission still holds.
    std::future<void> other;
    {
        ImageAdmission admission(100, &budget, 2);
        admission.Admit(10, 10, 7); // 100 pixels of 9 bytes, with the output's 2
        other = std::async(std::launch::async, [&] { budget.Reserve(101); });
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        // 100 pixels of 7 + 2 bytes take 900 of the 1000, so 101 must wait while 100 fit. The
        // smaller request gets through although the larger one is already waiting.
        budget.Reserve(100); // what is left
        budget.Release(100);
    }
    other.get(); // the admission has gone
    budget.Release(101);
}

TEST(MemoryBudget, TheLowestLimitOfTheProcesssControlGroupsIsTaken) {
    kelgif::test::TempFolder folder;
    const fs::path root = folder.path() / "cgroup";
    auto write = [](const fs::path &file, const std::string &text) {
        fs::create_directories(file.parent_path());
        kelgif::test::WriteFileBytes(file, {text.begin(), text.end()});
    };
    auto limitFor = [&](const std::string &membership) {
        write(folder.path() / "self", membership);
        return MemoryBudget::ControlGroupLimit(root.string(), (folder.path() / "self").string());
    };
    // The unified hierarchy: the group's own limit and those above it.
    write(root / "jobs/memory.max", "536870912\n");
    write(root / "jobs/batch/memory.max", "max\n");
    write(root / "jobs/batch/one/memory.max", "12ab\n");
    write(root / "tight/memory.max", "1048576\n");
    write(root / "tight/inner/memory.max", "4194304\n");
    // Neither "max" nor the unreadable "12ab" counts as a limit, so the one two levels up decides.
    EXPECT_EQ(limitFor("0::/jobs/batch/one\n"), std::optional<uint64_t>(536870912));
    EXPECT_EQ(limitFor("0::/tight/inner\n"), std::optional<uint64_t>(1048576));
    EXPECT_EQ(limitFor("0::/unlimited\n"), std::nullopt);
    EXPECT_EQ(limitFor("0::/\n"), std::nullopt);
    // The older hierarchy, with a line of its own for the memory controller.
    write(root / "memory/app/memory.limit_in_bytes", "2097152\n");
    EXPECT_EQ(limitFor("5:cpu,cpuacct:/app\n4:memory:/app\n0::/\n"), std::optional<uint64_t>(2097152));
    // Both lines are followed: 2097152 from the first and 1048576 from the second, and the lower
    // wins.
    EXPECT_EQ(limitFor("4:memory:/app\n0::/tight\n"), std::optional<uint64_t>(1048576));
    EXPECT_EQ(limitFor("4:cpu:/app\n"), std::nullopt);
    EXPECT_EQ(MemoryBudget::ControlGroupLimit(root.string(), (folder.path() / "none").string()), std::nullopt);
}

} // namespace
