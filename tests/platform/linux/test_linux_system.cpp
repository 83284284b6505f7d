/*
 * Checks the small queries that LinuxSystem and its free functions answer about the computer: the
 * distribution's name, the configuration folder, making and testing folders, the running
 * executable and the version of a file. The parsing functions are fed literal text, while the
 * folder and version tests work on real files under the temporary folder and clean up after
 * themselves.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/LinuxSystem.h"

using namespace vt::linuxos;

// PRETTY_NAME wins even though NAME stands before it, and the quotes are taken off. NAME serves
// when there is no PRETTY_NAME, and with neither the name is empty.
TEST(LinuxSystem, OsReleaseNamePrefersThePrettyName) {
    EXPECT_EQ(osReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                            "(bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(osReleaseName("ID=x\nNAME=Alpine\n"), "Alpine");
    EXPECT_EQ(osReleaseName("ID=x\n"), "");
}

// A relative XDG value is ignored like an empty or null one. A slash at the end of the home folder
// is not doubled, "/" gives "/.config", and without an absolute home the result is empty.
TEST(LinuxSystem, ConfigHomeIsXdgsWhenAbsoluteElseUnderTheHomeFolder) {
    EXPECT_EQ(configHomeOf("/cfg", "/home/u"), "/cfg");
    EXPECT_EQ(configHomeOf("cfg", "/home/u/"), "/home/u/.config");
    EXPECT_EQ(configHomeOf("", "/home/u"), "/home/u/.config");
    EXPECT_EQ(configHomeOf(nullptr, "/"), "/.config");
    EXPECT_EQ(configHomeOf(nullptr, "relative"), "");
    EXPECT_EQ(configHomeOf(nullptr, nullptr), "");
}

TEST(LinuxSystem, MakeFolderMakesThePrivateChainAndRefusesAFileInTheWay) {
    namespace fs = std::filesystem;
    // The process id keeps test runs side by side apart. The folder is not made here, so
    // makeFolder has to create every level below the temporary folder.
    const fs::path base = fs::temp_directory_path() / ("vt-mkdir-" + std::to_string(getpid()));
    LinuxSystem sys;
    const std::string deep = (base / ".config" / "dureravoduv").string();
    ASSERT_TRUE(sys.makeFolder(deep));
    EXPECT_TRUE(sys.folderExists(deep));
    EXPECT_TRUE(sys.canWriteFolder(deep));
    // The mask keeps the nine permission bits, which must be exactly 0700.
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(sys.makeFolder(deep)) << "already there";
    std::ofstream((base / "file").string()) << "x";
    // "file" is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(sys.makeFolder((base / "file" / "sub").string()));
    EXPECT_FALSE(sys.makeFolder("relative/folder"));
    EXPECT_FALSE(sys.canWriteFolder((base / "absent").string()));
    fs::remove_all(base);
}

TEST(LinuxSystem, AnswersAboutThisProcess) {
    LinuxSystem sys;
    // Relies on the test program itself having unit_linux in its path.
    EXPECT_NE(sys.executablePath().find("unit_linux"), std::string::npos);
    EXPECT_FALSE(sys.osName().empty());
}

TEST(LinuxSystem, AFileHasAVersionOnlyOnceItSettled) {
    namespace fs = std::filesystem;
    LinuxSystem sys;
    // A folder of this test's alone: nothing another user left under a name we chose is written.
    std::string folder = (fs::temp_directory_path() / "vt-version-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so the file's path can be built only
    // afterwards.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const fs::path file = fs::path(folder) / "file";
    std::ofstream(file) << "just written";
    EXPECT_EQ(sys.settledVersion(file.string()), std::nullopt)
        << "a change a moment ago could be followed by another in the same tick";
    fs::remove(file);
    // A file that is not there has no version either.
    EXPECT_EQ(sys.settledVersion(file.string()), std::nullopt);
    fs::remove(folder);
    // A file of the system's, unchanged since it was installed.
    const auto shell = sys.settledVersion("/bin/sh");
    // An ASSERT, because the size is read through the optional below.
    ASSERT_TRUE(shell.has_value());
    EXPECT_EQ(sys.settledVersion("/bin/sh"), shell);
    EXPECT_GT(shell->size, 0u);
}
