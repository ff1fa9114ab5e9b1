#include "platform/sdf.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/test_support.h"

namespace platform {
namespace {

using testing::TempDir;
using testing::WriteFile;
using Fields = std::vector<std::string>;

TEST(DelimitedLineTest, ReadingRules) {
    const std::vector<std::size_t> widths = {100, 8};
    struct Case {
        std::string line;
        Fields expected;
    } cases[] = {
        {"srv:/dados/BD.fdb;3", {"srv:/dados/BD.fdb", "3"}},
        {"  \t srv:/x.fdb;  7  ", {"srv:/x.fdb", "7"}},  // leading blanks skipped, trailing cut
        {"srv:/x.fdb", {"srv:/x.fdb", ""}},              // missing field empty
        {"", {"", ""}},
        {";9", {"", "9"}},
        {"\"a;b\";2", {"a;b", "2"}},        // quoted value may hold the delimiter
        {"\"a\"\"b\";2", {"a\"\"b", "2"}},  // doubled quotes stay doubled
        {"\"a\"b\";2", {"a\"b", "2"}},      // a quote not followed by ; is text
        {"\"open;2", {"\"open;2", ""}},     // unclosed: keeps its quote to the end
        {"\"x\"", {"x", ""}},
        {"\"x\"\r", {"x", ""}},
        {"a ;b", {"a", "b"}},
        {"x;123456789", {"x", "12345678"}},  // cut to the width
        {"x;1234567 9", {"x", "1234567"}},   // cut, then trailing blank removed
        {std::string(120, 'p') + ";1", {std::string(100, 'p'), "1"}},
        {"çççççççççç;ããããããããããã", {"çççççççççç", "ãããããããã"}},  // widths count characters
        {"\xff\xfe;\xc3", {"\xff\xfe", "\xc3"}},                 // stray bytes count as one each
        {std::string("a\0b;c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseDelimitedLine(c.line, widths), c.expected);
    }
}

TEST(DelimitedFileTest, OnlyTheFirstLineCounts) {
    TempDir dir;
    const std::vector<std::size_t> widths = {100, 8};
    struct Case {
        std::string content;
        std::optional<Fields> expected;
    } cases[] = {
        {"", std::nullopt},      // no line, no record
        {"\n", Fields{"", ""}},  // an empty line is a record
        {"a;1\r\nb;2\r\n", Fields{"a", "1"}},
        {"a;1\nb;2", Fields{"a", "1"}},
        {"a;1", Fields{"a", "1"}},          // no line end
        {"\"a\nb\";1", Fields{"\"a", ""}},  // a line end ends the quote too
        {std::string(3 << 20, 'z'), Fields{std::string(100, 'z'), ""}},  // huge line
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const auto file = dir / ("c" + std::to_string(n++) + ".dat");
        WriteFile(file, c.content);
        EXPECT_EQ(ReadFirstRecord(file, widths), c.expected);
    }
}

TEST(DelimitedFileTest, MissingFileIsCreatedEmpty) {
    TempDir dir;
    const auto file = dir / "sConfig.dat";
    EXPECT_EQ(ReadFirstRecord(file, {100, 8}), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(DelimitedFileTest, UnusableFileRaises) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.dat");
    EXPECT_THROW(ReadFirstRecord(dir / "folder.dat", {10}), Error);
    WriteFile(dir / "plain", "x");
    EXPECT_THROW(ReadFirstRecord(dir / "plain" / "sConfig.dat", {10}), Error);  // cannot create
}

}  // namespace
}  // namespace platform
