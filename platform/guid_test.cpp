/*
 * Checks that NewGuidText gives 1000 values, each in braced upper-case form, and that all of them
 * differ.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace platform {
namespace {

TEST(GuidTest, WindowsTextFormAndUnique) {
    const std::regex form(
        "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto text = NewGuidText();
        ASSERT_TRUE(text.has_value());
        ASSERT_TRUE(std::regex_match(*text, form)) << *text;
        seen.insert(*text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace platform
