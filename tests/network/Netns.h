// Network namespaces made by a test for itself. The test's own thread enters one with setns, so
// the sockets, netlink requests and commands of the code under test act inside it, and nothing
// the test sends can leave it.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vt::testkit {

// A shell command of the test's own making; its exit status.
inline int sh(const std::string& command) {
    return std::system(command.c_str());
}

// Why the namespace tests cannot run here, or "" when they can.
inline std::string whyNoNamespaces() {
    if (::geteuid() != 0) return "needs root to make network namespaces";
    const std::string probe = "vtprobe" + std::to_string(::getpid());
    if (sh("ip netns add " + probe + " 2>/dev/null") != 0) return "ip netns add does not work here";
    sh("ip netns del " + probe);
    return "";
}

inline std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class Netns {
  public:
    explicit Netns(const std::string& tag) : name_("vtn" + std::to_string(::getpid()) + "-" + tag) {
        sh("ip netns del " + name_ + " 2>/dev/null");
        ok_ = sh("ip netns add " + name_) == 0 && ip("link set lo up") == 0;
    }
    ~Netns() {
        leave();
        sh("ip netns del " + name_);
    }
    Netns(const Netns&) = delete;
    Netns& operator=(const Netns&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    // "ip -n NAME args"; its exit status.
    int ip(const std::string& args) const { return sh("ip -n " + name_ + " " + args); }
    // A command run inside the namespace; its exit status.
    int exec(const std::string& command) const {
        return sh("ip netns exec " + name_ + " " + command);
    }
    std::string ipOutput(const std::string& args) const {
        return output("ip -n " + name_ + " " + args);
    }
    // The calling thread moves in; leave() (or the end of the namespace) moves it back.
    bool enter() {
        if (home_ < 0) home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        bool done = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        return done;
    }
    void leave() {
        if (home_ < 0) return;
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
        home_ = -1;
    }
    // Index of an interface of the namespace; call it from inside.
    static int index(const std::string& interfaceName) {
        return static_cast<int>(::if_nametoindex(interfaceName.c_str()));
    }

  private:
    std::string name_;
    bool ok_ = false;
    int home_ = -1;
};

// Waits until the process is gone for good, which a zombie never is.
inline bool vanishes(int pid, int withinMs = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    while (std::chrono::steady_clock::now() < until) {
        if (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace vt::testkit

#define VT_NEED_NAMESPACES()                                           \
    do {                                                               \
        static const std::string why = vt::testkit::whyNoNamespaces(); \
        if (!why.empty()) GTEST_SKIP() << why;                         \
    } while (0)
