// GUIDs in registry form from libuuid, and the tests' fixed sequence.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/linux/uuid_guids.h"
#include "platform/memory/fixed_guids.h"

namespace {

TEST(Guids, LibuuidGivesFreshRandomGuidsInRegistryForm) {
    // Upper-case hex in groups of 8-4-4-4-12 within braces: version 4, RFC 4122 variant.
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    platform::linux_os::UuidGuids guids;
    std::set<std::string> made;
    for (int i = 0; i < 100; ++i) {
        std::string text;
        ASSERT_TRUE(guids.NewGuidString(text));
        // 32 hex digits, 4 hyphens and 2 braces.
        EXPECT_EQ(text.size(), 38u);
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        made.insert(text);
    }
    // The set drops duplicates, so its size falls below 100 if a GUID comes twice.
    EXPECT_EQ(made.size(), 100u);
}

TEST(Guids, FixedSequenceIsKnownInAdvanceAndCanFail) {
    platform::memory::FixedGuids guids;
    std::string first, second, none = "untouched";
    ASSERT_TRUE(guids.NewGuidString(first));
    ASSERT_TRUE(guids.NewGuidString(second));
    EXPECT_EQ(first, "{00000000-0000-4000-8000-000000000001}");
    EXPECT_EQ(second, platform::memory::FixedGuids::Nth(2));
    // The number goes into the last group in upper-case hex, padded with zeros to 12 digits.
    EXPECT_EQ(platform::memory::FixedGuids::Nth(0xABC), "{00000000-0000-4000-8000-000000000ABC}");
    // From here on a call must return false, leave the caller's string as it was and not count in
    // made, which stays at the two successes above.
    guids.failing = true;
    EXPECT_FALSE(guids.NewGuidString(none));
    EXPECT_EQ(none, "untouched");
    EXPECT_EQ(guids.made, 2u);
}

}  // namespace
