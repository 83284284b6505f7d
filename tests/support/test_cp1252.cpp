#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/Cp1252.h"

using namespace vt::support;

namespace {

struct Pair {
    const char* utf8;
    const char* cp1252;
};

// Characters that exist in Windows-1252, both ways.
const Pair kBothWays[] = {
    {"abc", "abc"},     {"\u20AC", "\x80"}, {"\u0153", "\x9C"},           {"\u00E9", "\xE9"},
    {"\u0178", "\x9F"}, {"\u00FF", "\xFF"}, {"\u00A0", "\xA0"},           {"\u00B0", "\xB0"},
    {"\u0081", "\x81"}, {"\u009D", "\x9D"}, {"\u2026\u201C", "\x85\x93"},
};

TEST(Cp1252, ConvertsBothWays) {
    for (const Pair& p : kBothWays) {
        SCOPED_TRACE(p.utf8);
        EXPECT_EQ(utf8ToCp1252(p.utf8), p.cp1252);
        EXPECT_EQ(cp1252ToUtf8(p.cp1252), p.utf8);
    }
}

TEST(Cp1252, EveryByteSurvivesTheTripThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

// Characters the code page cannot hold, and broken UTF-8, one '?' per character or sequence.
const Pair kReplaced[] = {
    {"a\U0001F600b", "a?b"},  // emoji
    {"\u0100", "?"},          // Latin Extended-A outside the code page
    {"\u0080", "?"},          // C1 control whose byte is the euro sign
    {"\xFF", "?"},            // a byte that never starts a character
    {"x\xE2\x82", "x?"},      // truncated euro sign
    {"\xC0\xAF", "??"},       // overlong '/'
    {"\xED\xA0\x80", "???"},  // encoded surrogate
    {"\x80\xE9", "??"},       // a continuation byte and a Latin-1 byte
};

TEST(Cp1252, ReplacesWhatItCannotHold) {
    for (const Pair& p : kReplaced) {
        SCOPED_TRACE(p.cp1252);
        EXPECT_EQ(utf8ToCp1252(p.utf8), p.cp1252);
    }
}

// How values are stored: in Windows-1252 whenever it holds them and reads back the same, else in
// UTF-8, never with a '?' for a character.
TEST(Cp1252, StoresInWindows1252WhenItCanAndInUtf8Otherwise) {
    const Pair cases[] = {
        {"", ""},
        {"10.8.0.6", "10.8.0.6"},
        {"Param\u00E8tres \u20AC", "Param\xE8tres \x80"},
        {"/home/\u7528\u6237/bin/client", "/home/\xE7\x94\xA8\xE6\x88\xB7/bin/client"},
        {"caf\u00E9 \u2192", "caf\xC3\xA9 \xE2\x86\x92"},  // one character outside: all UTF-8
        {"\u00C3\u00A9", "\xC3\x83\xC2\xA9"},              // its code page bytes read as "é"
        {"\u00C3", "\xC3"},                                // a lone lead byte reads back as itself
        {"\u0081", "\x81"},                                // undefined byte, kept as it is
        {"\U0001F600\xFF", "\xF0\x9F\x98\x80?"},           // a broken sequence has no character
        {"\xE9t\xE9", "?t?"},                              // nor do Latin-1 bytes
    };
    for (const Pair& p : cases) {
        SCOPED_TRACE(p.cp1252);
        EXPECT_EQ(utf8ToFileText(p.utf8), p.cp1252);
    }
}

TEST(Cp1252, ReadsUtf8OnlyWhenValidWithAMultiByteSequence) {
    const Pair cases[] = {
        {"plain", "plain"},
        {"D\u00E9connect\u00E9 \u20AC",
         "D\xE9"
         "connect\xE9 \x80"},
        {"\u00E9", "\xC3\xA9"},
        {"\u7528\u6237", "\xE7\x94\xA8\xE6\x88\xB7"},
        {"\u00C3\u00A9\u00E9", "\xC3\xA9\xE9"},  // UTF-8 then a Latin-1 byte: not UTF-8
        {"\u00E7\u201D", "\xE7\x94"},            // a truncated character: not UTF-8
        {"\u00C0\u00AF", "\xC0\xAF"},            // overlong: not UTF-8
        {"\u00ED\u00A0\u20AC", "\xED\xA0\x80"},  // surrogate: not UTF-8
    };
    for (const Pair& p : cases) {
        SCOPED_TRACE(p.utf8);
        EXPECT_EQ(fileTextToUtf8(p.cp1252), p.utf8);
    }
}

TEST(Cp1252, EveryValidTextComesBackAsItWasStored) {
    // Every pair of code page bytes, as text, and the same with a character it cannot hold.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::string text =
                cp1252ToUtf8(std::string{static_cast<char>(a), static_cast<char>(b)});
            ASSERT_EQ(fileTextToUtf8(utf8ToFileText(text)), text) << a << " " << b;
            ASSERT_EQ(fileTextToUtf8(utf8ToFileText(text + "\u4E2D")), text + "\u4E2D");
        }
    }
}

TEST(Cp1252, CountsAndCutsWholeCharacters) {
    const std::string text = "a\u00E9\u20AC\U0001F600z";  // 1 + 2 + 3 + 4 + 1 bytes
    EXPECT_EQ(charCount(text), 5u);
    const struct {
        std::size_t n;
        std::string expected;
    } cases[] = {
        {0, ""},   {1, "a"},   {2, "a\u00E9"}, {3, "a\u00E9\u20AC"}, {4, "a\u00E9\u20AC\U0001F600"},
        {5, text}, {99, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(cutChars(text, c.n), c.expected);
        EXPECT_EQ(charCount(c.expected), std::min(c.n, charCount(text)));
    }
    EXPECT_EQ(charCount("x\xE2\x82"), 2u);
}

TEST(Cp1252, ComparesNamesWithoutRegardToCase) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Divers", "DIVERS", true},
        {"\u00E9", "\u00C9", true},  // é É
        {"Param\u00E8tres du VPN", "PARAM\u00C8TRES DU vpn", true},
        {"\u0153\u0161\u017E\u00FF", "\u0152\u0160\u017D\u0178", true},
        {"e", "\u00E9", false},
        {"\u00D7", "\u00F7", false},  // × ÷ are not a letter pair
        {"\u00DF", "SS", false},
        {"ab", "abc", false},
        {"", "", true},
        {"\xFF", "\xFF", true},
        {"\xFF", "\xFE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsNoCase(c.b, c.a), c.equal);
    }
}

}  // namespace
