// Services for a host that has no such thing: each answers as a computer without it would (no
// entries, no socket, no table rows, nothing launched), so the subsystems never ask whether a
// service is there.
#pragma once

#include "platform/AddressTables.h"
#include "platform/DesktopUser.h"
#include "platform/Http.h"
#include "platform/Icmp.h"
#include "platform/Loop.h"
#include "platform/Processes.h"
#include "platform/RemoteAccess.h"
#include "platform/RouteSwitch.h"
#include "platform/TrayIcons.h"

namespace vt::platform {

class AbsentRemoteAccess : public RemoteAccess {
  public:
    explicit AbsentRemoteAccess(Loop& loop) : loop_(loop) {}
    std::vector<std::string> entries() override { return {}; }
    std::vector<std::uint32_t> activeConnections() override { return {}; }
    std::uint32_t connectState(std::uint32_t) override { return kRasStateUnreadable; }
    std::int32_t hangUp(std::uint32_t) override { return -1; }
    // Fails as a dial fails when the object that should dial is not set.
    void dial(const std::string&, std::function<void(DialOutcome)> done) override {
        loop_.post([done = std::move(done)] {
            done({0, 0, DialFailure{91, "Object variable or With block variable not set"}});
        });
    }

  private:
    Loop& loop_;
};

class AbsentIcmp : public Icmp {
  public:
    std::optional<Ipv4> resolve(const std::string&) override { return std::nullopt; }
    EchoReply echo(Ipv4, const EchoRequest&) override {
        EchoReply r;
        r.outcome = EchoOutcome::NoSocket;
        return r;
    }
};

class AbsentAddressTables : public AddressTables {
  public:
    std::vector<AddressRow> addresses() override { return {}; }
    std::vector<NeighbourRow> neighbours() override { return {}; }
};

class AbsentRouteSwitch : public RouteSwitch {
  public:
    LaunchResult deleteDefaultRoute(const std::string&) override { return missing(); }
    LaunchResult addDefaultRoute(const std::string&, std::int32_t) override { return missing(); }
    LaunchResult showIpConfig() override { return missing(); }

  private:
    static LaunchResult missing() { return {false, 2, "No such file or directory"}; }
};

class AbsentProcesses : public Processes {
  public:
    std::vector<ProcessEntry> snapshot() override { return {}; }
    bool terminate(std::uint32_t) override { return false; }
    bool startProgram(const std::string&, const std::string&) override { return false; }
    bool openDocument(const std::string&) override { return false; }
};

class AbsentTrayIcons : public TrayIcons {
  public:
    std::vector<TrayIconEntry> list() override { return {}; }
    bool remove(const TrayIconEntry&) override { return false; }
};

// Requests go nowhere and never end: the caller's own time-out gives up on them.
class AbsentHttp : public Http {
  public:
    InternetSettings internetSettings() override { return {}; }
    RequestId get(const HttpRequest&, HttpHandlers) override { return ++last_; }
    void abort(RequestId) override {}

  private:
    RequestId last_ = 0;
};

class AbsentDesktopUser : public DesktopUser {
  public:
    std::string autostartFolder() override { return ""; }
    bool entryExists(const std::string&) override { return false; }
    bool writeEntry(const std::string&, const std::string&) override { return false; }
    bool removeEntry(const std::string&) override { return false; }
};

// Every service a host may lack, for the hosts that run windows without the supervision.
struct AbsentServices {
    explicit AbsentServices(Loop& loop) : ras(loop) {}
    AbsentRemoteAccess ras;
    AbsentIcmp icmp;
    AbsentAddressTables tables;
    AbsentRouteSwitch routes;
    AbsentProcesses processes;
    AbsentTrayIcons trayIcons;
    AbsentHttp http;
    AbsentDesktopUser desktopUser;
};

}  // namespace vt::platform
