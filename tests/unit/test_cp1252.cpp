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
