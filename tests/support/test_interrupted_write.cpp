// A writer killed with SIGKILL at random moments while it rewrites the settings file in a loop,
// as a program killed during a drop would be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxSystem.h"
#include "support/ProfileFile.h"

using namespace vt::support;
namespace fs = std::filesystem;

namespace {

std::string bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified. Sorting puts "VPN Tessavon.ini" before "VPN Tessavon.ini.tmp",
// which the check of names[1] relies on.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The process id keeps runs side by side apart. A forked child holds a copy of this object, but
// SIGKILL runs no destructors, so the folder is removed by the parent alone.
struct Folder {
    fs::path dir = fs::temp_directory_path() / ("vt-killed-write-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(dir); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

TEST(InterruptedWrite, AKilledWriterLeavesTheOldFileOrTheNewOneAndNoTemporaryPilesUp) {
    Folder folder;
    vt::linuxos::LinuxSystem system;
    const fs::path file = folder.dir / "VPN Tessavon.ini";
    const char* section = "Paramètres du VPN";
    const char* key = "Adresse IP";
    // Large enough that a write takes a while, so that many kills land in the middle of one.
    {
        std::ofstream out(file, std::ios::binary);
        // The section name is Windows-1252 and the paths below are UTF-8, a mixture that each
        // rewrite has to carry over byte for byte.
        out << "[Param\xE8tres des applications]\r\n";
        for (int i = 1; i <= 4000; ++i)
            out << "Application" << i << "=/home/\xE7\x94\xA8\xE6\x88\xB7/bin/client-" << i
                << "\r\n";
    }
    // Eight and nine characters, so the two complete files differ in length as well as in content.
    const std::string values[] = {"10.8.0.6", "10.8.0.10"};
    std::string states[2];
    // Records both complete files before a child exists. The first write adds the section and the
    // second replaces the value in place, so later writes can go back and forth between exactly
    // these two states.
    for (int v : {0, 1}) {
        ASSERT_TRUE(profileWrite(system, file.string(), section, key, values[v]));
        states[v] = bytes(file);
    }

    // The fixed seed repeats the delays from run to run. Where a kill lands still depends on
    // scheduling.
    std::mt19937 random(1234);
    const int kRounds = 300;
    int leftTemporary = 0;
    int changed = 0;
    std::string previous = bytes(file);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Has no way out, so the child cannot fall through into the checks below or return
            // into the test runner.
            for (unsigned n = 0;; ++n)
                profileWrite(system, file.string(), section, key, values[n % 2]);
        }
        // From 1000 to 8999 microseconds: a random number of 12345 gives 1000 + 4345 = 5345.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 8000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // The child must be gone before the file is read, or it could still be renaming. The
        // status then confirms that the signal ended it, not an exit of its own.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string now = bytes(file);
        ASSERT_TRUE(now == states[0] || now == states[1])
            << "round " << round << ": " << now.size() << " bytes, neither file";
        // Adds 1 when the round ended on the other state. A round whose last rename put back the
        // value already there counts as unchanged, so this is a lower bound.
        changed += now != previous;
        previous = now;
        const std::vector<std::string> names = entries(folder.dir);
        // Two entries mean the file and one leftover, which may even stem from an earlier round if
        // this child was killed before it touched it. A third entry fails the check in the other
        // branch.
        if (names.size() == 2) {
            ++leftTemporary;
            ASSERT_EQ(names[1], "VPN Tessavon.ini.tmp") << "round " << round;
        } else {
            ASSERT_EQ(names, std::vector<std::string>{"VPN Tessavon.ini"}) << "round " << round;
        }
    }
    std::printf(
        "%d kills: the file changed in %d rounds; a kill before the rename left the one "
        "temporary in %d rounds\n",
        kRounds, changed, leftTemporary);
    EXPECT_GT(changed, 0) << "the writer never got to rename a file";

    // The next write of the file takes the leftover over.
    ASSERT_TRUE(profileWrite(system, file.string(), section, key, values[0]));
    EXPECT_EQ(bytes(file), states[0]);
    EXPECT_EQ(entries(folder.dir), std::vector<std::string>{"VPN Tessavon.ini"});
}
