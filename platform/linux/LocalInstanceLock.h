// One instance per desktop user: a lock held on a file says who runs, a local socket lets a
// later start ask the running one to come forward. Both live in a folder of this user's alone
// ($XDG_RUNTIME_DIR, else a private folder under the home folder), and a lock or socket there
// that another user made is neither obeyed nor followed.
#pragma once

#include <memory>
#include <string>

#include "platform/System.h"

class QLocalServer;

namespace vt::linuxos {

class LocalInstanceLock : public platform::InstanceLock {
  public:
    LocalInstanceLock();
    ~LocalInstanceLock() override;
    bool acquire(const std::string& title, std::function<void()> comeForward) override;

  private:
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> comeForward_;
};

// Where the lock and the socket of a title go: $XDG_RUNTIME_DIR when it is this user's and
// private, else <home>/.cache/<title>, made private; "" when neither can be had.
std::string instanceFolder(const std::string& title);

}  // namespace vt::linuxos
