// One instance per desktop user: a lock file says who runs, a local socket lets a later start
// ask the running one to come forward.
#pragma once

#include <memory>

#include "platform/System.h"

class QLockFile;
class QLocalServer;

namespace vt::linuxos {

class LocalInstanceLock : public platform::InstanceLock {
  public:
    LocalInstanceLock();
    ~LocalInstanceLock() override;
    bool acquire(const std::string& title, std::function<void()> comeForward) override;

  private:
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> comeForward_;
};

}  // namespace vt::linuxos
