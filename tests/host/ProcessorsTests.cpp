// The default number of jobs follows the processors the process may use.
#include <gtest/gtest.h>
#include <sched.h>

#include "Processors.h"

using namespace kelhost;

namespace {

// Compares UsableProcessors with the affinity mask that the kernel reports, then narrows the mask
// to a single processor and expects a count of one.
TEST(Processors, OnlyThoseThisProcessMayUseAreCounted) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // Counted while the mask is narrow but checked after it is restored.
    unsigned alone = UsableProcessors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(alone, 1u);
}

} // namespace
