/*
 * Checks how a system name is picked out of os-release text passed in as a string, and then asks a
 * real LinuxSystem about the running test program and its machine.
 */
#include <gtest/gtest.h>

#include "platform/linux/LinuxSystem.h"

using namespace vt::linuxp;

TEST(LinuxSystem, OsReleaseNamePrefersThePrettyName) {
    EXPECT_EQ(osReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                            "(bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    // NAME is the fallback, and its value may stand without quotes.
    EXPECT_EQ(osReleaseName("ID=x\nNAME=Alpine\n"), "Alpine");
    EXPECT_EQ(osReleaseName("ID=x\n"), "");
}

TEST(LinuxSystem, AnswersAboutThisProcess) {
    LinuxSystem sys;
    EXPECT_NE(sys.executablePath().find("unit_linux"), std::string::npos);
    EXPECT_FALSE(sys.osName().empty());
}
