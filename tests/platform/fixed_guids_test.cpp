// The tests' fixed sequence of GUIDs.
#include <gtest/gtest.h>

#include <string>

#include "platform/memory/fixed_guids.h"

namespace {

TEST(Guids, FixedSequenceIsKnownInAdvanceAndCanFail) {
    platform::memory::FixedGuids guids;
    std::string first, second, none = "untouched";
    ASSERT_TRUE(guids.NewGuidString(first));
    ASSERT_TRUE(guids.NewGuidString(second));
    EXPECT_EQ(first, "{00000000-0000-4000-8000-000000000001}");
    EXPECT_EQ(second, platform::memory::FixedGuids::Nth(2));
    // The number fills the last group as upper-case hex, padded with zeros to 12 digits.
    EXPECT_EQ(platform::memory::FixedGuids::Nth(0xABC), "{00000000-0000-4000-8000-000000000ABC}");
    guids.failing = true;
    // A failed call leaves the caller's string alone and does not count, so made stays at 2.
    EXPECT_FALSE(guids.NewGuidString(none));
    EXPECT_EQ(none, "untouched");
    EXPECT_EQ(guids.made, 2u);
}

}  // namespace
