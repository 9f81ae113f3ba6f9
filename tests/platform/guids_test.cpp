// GUIDs in registry form from libuuid.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/linux/uuid_guids.h"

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

}  // namespace
