// The simulated computer's route commands: every launch is recorded with what it was asked to
// do, and a one-route table follows the commands the way the real one would once they ran.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/RouteSwitch.h"

namespace vt::sim {

struct RouteLaunch {
    enum class What { DeleteDefault, AddDefault, ShowIpConfig, KeepServersOnly, HoldBlock };
    What what;
    std::string gateway;          // as the launch received it
    std::int32_t interfaceIndex;  // of an AddDefault
    bool operator==(const RouteLaunch&) const = default;
};

class SimRouteSwitch : public platform::RouteSwitch {
  public:
    platform::LaunchResult deleteDefaultRoute(const std::string& gateway) override;
    platform::LaunchResult addDefaultRoute(const std::string& gateway,
                                           std::int32_t interfaceIndex) override;
    platform::LaunchResult showIpConfig() override;
    platform::LaunchResult keepServersOnly(const std::string& gateway,
                                           const std::vector<std::string>& servers) override;
    std::string boxInterface(const std::string& gateway) override;
    platform::LaunchResult liftBlock() override;
    platform::LaunchResult holdBlock() override;
    platform::LaunchResult lastBlock() const override { return lastBlock_; }
    std::optional<bool> blockInPlace() override;
    platform::LaunchResult keepBlockAlways(bool on) override;
    std::optional<bool> blockAlwaysInPlace() override;

    // Control face.
    // Nothing can be started any more (the command or the terminal is missing).
    void launchesFail(bool fail) { fail_ = fail; }
    // Runs right after each recorded launch, as whatever the computer does meanwhile.
    void whenLaunched(std::function<void(const RouteLaunch&)> fn) { hook_ = std::move(fn); }
    std::vector<RouteLaunch> launches;
    int refused = 0;                  // launches turned away for their gateway text
    int failed = 0;                   // launches that could not start
    bool defaultRoutePresent = true;  // the default route through the box, as the commands left it
    // Host routes through the box, as the last switch left them.
    std::vector<std::string> serversRouted;
    std::string boxDevice = "eth0";  // the interface of the box's device
    // The block, as the switches left it; it outlives the program as the real one does.
    bool blockPresent = false;
    int blockLifts = 0;         // lifts asked for, with or without a block in place
    bool blockUnknown = false;  // the system cannot say whether there is one
    // The system refuses the block (another user holds what it needs, say): the switches of the
    // box still happen, the block does not.
    bool blockRefused = false;
    // The box's device cannot be switched (its link is away): only the block can be held.
    bool boxAway = false;
    // The standing block: on disk, and whether it is active now.
    bool alwaysOnDisk = false;
    bool alwaysActive = false;

  private:
    platform::LaunchResult launch(RouteLaunch l);
    bool fail_ = false;
    bool vpnUpShape_ = false;  // the last block switched was the one of a VPN up
    platform::LaunchResult lastBlock_ = platform::LaunchResult::started();
    std::function<void(const RouteLaunch&)> hook_;
};

}  // namespace vt::sim
