// The round trips through the module loaded as the tests load it, held
// against the table that the Linux 32-bit build made.
#include <gtest/gtest.h>

#include "RoundTrip.h"
#include "support/Module.h"

namespace kelgif::test {
namespace {

TEST(RoundTrip, RowsAndBytesAreThoseOfTheTable) {
    ASSERT_NE(LoadedModule().getPlugStruct, nullptr);
    EXPECT_GT(CheckRoundTrips(LoadedModule().getPlugStruct), 0u);
}

} // namespace
} // namespace kelgif::test
