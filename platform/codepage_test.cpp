/*
 * Checks both conversions: every single byte and the whole 0–255 run survive UTF-8 and back, the
 * 0x80–0x9F block produces the expected characters, and tables cover each direction, including
 * ill-formed UTF-8 that becomes one '?' per bad piece.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// A one-byte string, so byte 0 is held as a real character instead of ending a C string.
std::string Byte(int b) {
    return std::string(1, static_cast<char>(b));
}

// Each byte is checked alone, then all 256 in one string to show neighbouring bytes do not disturb
// each other.
TEST(Codepage, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(Byte(b))), Byte(b));
        all += Byte(b);
    }
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

// The block where the code page departs from Latin-1, written as the characters themselves.
TEST(Codepage, HighBlockMapsToItsCharacters) {
    const char* const expected[32] = {
        "€", "\u0081", "‚",      "ƒ", "„",      "…",      "†", "‡",      "ˆ", "‰", "Š",
        "‹", "Œ",      "\u008D", "Ž", "\u008F", "\u0090", "‘", "’",      "“", "”", "•",
        "–", "—",      "˜",      "™", "š",      "›",      "œ", "\u009D", "ž", "Ÿ",
    };
    for (int b = 0x80; b <= 0x9F; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(Cp1252ToUtf8(Byte(b)), expected[b - 0x80]);
    }
}

struct Case {
    const char* name;
    std::string utf8;
    std::string cp1252;
};

// One '?' per maximal ill-formed piece. In "\xE0\x80\xAF", 0x80 is below the 0xA0 minimum after
// 0xE0, so the lead and both stray continuation bytes give three. In "\xE2\x82z", the valid prefix
// counts once and 'z' starts anew.
TEST(Codepage, Utf8ToCp1252Cases) {
    const Case cases[] = {
        {"ascii and empty", "", ""},
        {"ascii", "abc 123\r\n", "abc 123\r\n"},
        {"nul is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"portuguese", "ação É", "a\xE7\xE3o \xC9"},
        {"latin-1 range ends", "\u00A0ÿ", "\xA0\xFF"},
        {"euro and quotes", "€“x”", "\x80\x93x\x94"},
        {"not in the code page", "日本", "??"},
        {"four-byte character", "a😀b", "a?b"},
        {"c1 control without a byte", "\u0080\u0082\u009F", "???"},
        {"stray continuation byte", "a\x80z", "a?z"},
        {"lone lead byte at end", "a\xC3", "a?"},
        {"truncated three-byte before ascii", "\xE2\x82z", "?z"},
        {"overlong two-byte", "\xC0\xAF", "??"},
        {"overlong three-byte", "\xE0\x80\xAF", "???"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"bytes never used", "\xF5\xFE\xFF", "???"},
        {"truncated then valid", "\xE2\x82\xC3\xA9", "?\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

// The same `Case` rows run the other way: `cp1252` is the input and `utf8` the expected output.
TEST(Codepage, Cp1252ToUtf8Cases) {
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii", "XMLs Empresa", "XMLs Empresa"},
        {"portuguese", "ação É", "a\xE7\xE3o \xC9"},
        {"high block", "€ŠŒ™Ÿ", "\x80\x8A\x8C\x99\x9F"},
        {"undefined bytes", "\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    }
}

}  // namespace
}  // namespace platform
