/*
 * Checks text conversions by calling them directly: flags, leading numbers, rounding, path pieces
 * and log date keys. Three of the tests walk a table of cases and print the offending text on
 * failure, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include "support/IniFiles.h"
#include "support/Paths.h"

using namespace vt::support;

TEST(Readings, FlagsConvertNumbersAndWordsAndKeepTheFieldOtherwise) {
    struct Case {
        const char* text;
        bool before;
        bool converts;
        bool after;
    } cases[] = {
        {"1", false, true, true},     {"0", true, true, false},     {"-1", false, true, true},
        {"2.5", false, true, true},   {" 1 ", false, true, true},   {"True", false, true, true},
        {"tRuE", false, true, true},  {"FALSE", true, true, false}, {"oui", true, false, true},
        {"oui", false, false, false}, {"", true, false, true},      {"1abc", false, false, false},
    };
    for (auto& c : cases) {
        // The field starts from the row's value because a text that does not convert must leave it
        // alone: "oui" is tried from true and from false.
        bool field = c.before;
        EXPECT_EQ(readFlag(c.text, field), c.converts) << c.text;
        EXPECT_EQ(field, c.after) << c.text;
    }
}

TEST(Readings, LeadingNumberAndEvenRounding) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"2", 2},     {" 12abc", 12}, {"-48000", -48000}, {"abc", 0}, {"", 0},
                 {"2.5", 2.5}, {"+3", 3},      {".5", 0.5},        {"-", 0}};
    for (auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << c.text;
    EXPECT_EQ(roundHalfEven(2.5), 2);
    // A half goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(1.4), 1);
}

TEST(Paths, FileNameAndNameWithoutExtensionCutAtEitherSeparator) {
    struct Case {
        const char* path;
        const char* file;
        const char* bare;
    } cases[] = {
        {"C:\\Programmes\\Client\\client.exe", "client.exe", "client"},
        {"D:\\x\\my.app.exe", "my.app.exe", "my"},
        {"/usr/bin/qbittorrent", "qbittorrent", "qbittorrent"},
        {"/opt/a.b/tool", "tool", "tool"},
        {"plain", "plain", "plain"},
        {"", "", ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(NomDeFichier(c.path), c.file) << c.path;
        // The bare name stops at the first dot of the file name, not the last, and a dot in a
        // folder does not count.
        EXPECT_EQ(NomSansExtension(c.path), c.bare) << c.path;
    }
    EXPECT_EQ(joinPath("/opt/vt", "x.ini"), "/opt/vt/x.ini");
    EXPECT_EQ(joinPath("/", "x.ini"), "/x.ini");
}

TEST(Readings, LogKeyHasDateBlankTimeAndDropsMidnight) {
    EXPECT_EQ(logKey({2026, 12, 22, 9, 5, 7}), "22/12/2026 09:05:07");
    EXPECT_EQ(logKey({2026, 1, 2, 0, 0, 0}), "02/01/2026");
    // One second past midnight is enough to bring the time back.
    EXPECT_EQ(logKey({2026, 1, 2, 0, 0, 1}), "02/01/2026 00:00:01");
}
