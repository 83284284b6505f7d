/*
 * Pins the French error report line and the table from Windows version numbers to names by
 * comparing whole strings, so even a changed space or line ending fails.
 */
#include <gtest/gtest.h>

#include "support/ErrorReport.h"

using namespace vt::support;

TEST(ReportLine, NumberedAndUnnumberedSteps) {
    EXPECT_EQ(ReportLine("Seven", "1.4.14 P", 9999, "frmMain", "m_clsRasdial_Error", 0, "boom"),
              "Seven - 1.4.14 P - L'erreur 9999 s'est produite dans la fenêtre frmMain de la "
              "procédure m_clsRasdial_Error à la ligne (non spécifiée)  : boom\r\n");
    EXPECT_EQ(ReportLine("", "1.4.14", -5, "frmConfig", "Form_Load", 30, "x"),
              " - 1.4.14 - L'erreur -5 s'est produite dans la fenêtre frmConfig de la procédure "
              "Form_Load à la ligne 30 : x\r\n");
}

TEST(ReportLine, WindowsNamesTable) {
    // A known major version with an unlisted minor, such as 6.2, gives an empty name; the majors 3
    // and 10 give Failed.
    struct Case {
        int major, minor;
        const char* name;
    } cases[] = {{4, 0, "Windows 95"}, {4, 10, "Windows 98"}, {5, 0, "Windows 200"},
                 {5, 1, "XP"},         {5, 2, "Windows 2003"}, {6, 0, "Vista"},
                 {6, 1, "Seven"},      {6, 2, ""},             {4, 90, ""},
                 {10, 0, "Failed"},    {3, 51, "Failed"}};
    for (auto& c : cases) EXPECT_EQ(WindowsName(c.major, c.minor), c.name) << c.major << c.minor;
}
