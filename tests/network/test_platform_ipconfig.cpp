// The address window on the real system, with a stand-in terminal emulator the test writes. The
// route switch itself runs against NetworkManager in test_nm_routes.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/linux/LinuxRouteSwitch.h"
#include "tests/network/Netns.h"

namespace vt::network {
namespace {

// A stand-in terminal emulator that writes down who ran it and with what.
struct IpConfigWindow : ::testing::Test {
    void SetUp() override {
        // The process id in the name keeps two test processes running side by side out of each
        // other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("vt-terminal-" + std::to_string(::getpid()));
        // The folder is then opened to everyone, because the script may run as user 65534 and must
        // still create its record files here. A separate chmod is needed since the umask trims the
        // mode of a new folder.
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        terminal = (folder / "x-terminal-emulator").string();
        // The script writes the user id first and the arguments, one per line, to a .tmp file that
        // it renames last, so a record under its final name is complete. The stream is a
        // temporary, closed at the end of the statement, before anything runs the file.
        std::ofstream(terminal) << "#!/bin/sh\n"
                                   "id -u > \"$VT_RECORD.uid\"\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                   "\"$VT_RECORD.tmp\" && mv \"$VT_RECORD.tmp\" \"$VT_RECORD\"\n";
        ::chmod(terminal.c_str(), 0755);
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        const char* p = std::getenv("PATH");
        savedPath = p ? p : "";
        ::setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("SUDO_UID");
        ::unsetenv("VT_RECORD");
        std::filesystem::remove_all(folder);
    }
    // Launches the window and returns the terminal's arguments (after its own name) and its user
    // id.
    std::pair<std::vector<std::string>, std::string> launch(const std::string& record) {
        const std::string path = (folder / record).string();
        ::setenv("VT_RECORD", path.c_str(), 1);
        auto r = routes.showIpConfig();
        EXPECT_TRUE(r) << r.description;
        if (!r) return {};
        // The script writes its record while it runs, so the files are read only after its process
        // is gone.
        EXPECT_TRUE(testkit::vanishes(routes.launched().back()));
        std::ifstream in(path);
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        std::string uid;
        std::ifstream(path + ".uid") >> uid;
        return {args, uid};
    }
    std::filesystem::path folder;
    std::string terminal, savedPath;
    // No connection of this name is ever opened, so Qt hands out a disconnected one and the window
    // has to open without any bus.
    linuxos::LinuxRouteSwitch routes{QDBusConnection(QStringLiteral("vt-no-bus"))};
};

TEST_F(IpConfigWindow, TheTerminalFromPathRunsTheListingAsTheDesktopUser) {
    auto expected = linuxos::ipConfigTerminalArgs(terminal);
    ASSERT_EQ(expected.front(), terminal);
    // The script records "$@", which leaves out the program's own name, so the name is dropped
    // from the expected list too.
    expected.erase(expected.begin());
    auto [args, uid] = launch("first");
    EXPECT_EQ(args, expected);
    EXPECT_EQ(uid, std::to_string(::geteuid()));
    // The checks above have already counted at this point; only the half that has to change user
    // is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "starting it for the user behind sudo needs root";
    ::setenv("SUDO_UID", "65534", 1);
    auto [asUser, userId] = launch("second");
    EXPECT_EQ(asUser, expected);
    EXPECT_EQ(userId, "65534") << "never as root for the user behind sudo";
}

TEST_F(IpConfigWindow, WithoutATerminalEmulatorNothingIsLaunched) {
    ::setenv("PATH", (folder / "none").c_str(), 1);
    auto r = routes.showIpConfig();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.errorNumber, ENOENT);
    EXPECT_TRUE(routes.launched().empty());
}

}  // namespace
}  // namespace vt::network
