// A session bus of the test's own, and the children the tests start on it (a stand-in service, a
// notification area): nothing a test asks goes to the system's buses.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/SimWorld.h"

extern char** environ;

namespace vt::testkit {

// The Qt application the bus clients need, made once per test program.
inline QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "vt_bus_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A child whose first line of output the test waits for; killed when the test is done with it.
struct Child {
    pid_t pid = -1;
    std::string firstLine;
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char c;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') firstLine += c;
        close(fds[0]);
    }
    ~Child() { end(); }
    void end() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
};

struct PrivateBus {
    TempFolder dir;
    std::unique_ptr<Child> daemon;
    std::string address;  // "" when no bus could be started
    PrivateBus() {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        daemon = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
            "--address=unix:path=" + dir.file("bus"), "--print-address=1"});
        address = daemon->firstLine;
    }
};

}  // namespace vt::testkit
