/*
 * Pins the exact text of a report line, with the CRLF that ends it.
 */
#include <gtest/gtest.h>

#include "support/ErrorReport.h"

using namespace vt::support;

TEST(ReportLine, NumberedAndUnnumberedSteps) {
    EXPECT_EQ(ReportLine("Seven", "1.4.14 P", 9999, "frmMain", "m_clsRasdial_Error", 0, "boom"),
              "Seven - 1.4.14 P - L'erreur 9999 s'est produite dans la fenêtre frmMain de la "
              "procédure m_clsRasdial_Error à la ligne (non spécifiée)  : boom\r\n");
    // A nonzero step is printed as a number, and an empty first field still keeps its separator.
    EXPECT_EQ(ReportLine("", "1.4.14", -5, "frmConfig", "Form_Load", 30, "x"),
              " - 1.4.14 - L'erreur -5 s'est produite dans la fenêtre frmConfig de la procédure "
              "Form_Load à la ligne 30 : x\r\n");
}
