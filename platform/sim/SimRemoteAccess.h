// The simulated phone book and VPN server. Dials complete after a scripted virtual delay while
// the user-interface loop keeps ticking; every dial and hang-up is recorded for the test.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/RemoteAccess.h"

namespace vt::sim {

class SimLoop;

class SimRemoteAccess : public platform::RemoteAccess {
  public:
    // States and return codes of the simulated service, after the ones a Windows dialler gives.
    static constexpr std::uint32_t kStateDialling = 1;
    static constexpr std::uint32_t kStateDisconnected = 8193;  // down, handle not yet released
    static constexpr std::int32_t kErrorInvalidHandle = 6;
    static constexpr std::int32_t kErrorCannotFindEntry = 623;
    static constexpr std::int32_t kErrorNoAnswer = 678;
    static constexpr std::int32_t kErrorServiceDown = 711;
    // A dial to a server nearby takes a few seconds.
    static constexpr int kDefaultDialMs = 3000;

    explicit SimRemoteAccess(SimLoop& loop);
    ~SimRemoteAccess() override;
    SimRemoteAccess(const SimRemoteAccess&) = delete;
    SimRemoteAccess& operator=(const SimRemoteAccess&) = delete;

    std::vector<std::string> entries() override;
    std::vector<std::uint32_t> activeConnections() override;
    std::uint32_t connectState(std::uint32_t handle) override;
    std::int32_t hangUp(std::uint32_t handle) override;
    void dialOn(const std::string& entryName, const std::string& baseInterface,
                std::function<void(platform::DialOutcome)> done) override;
    std::vector<std::string> serverAddresses(const std::string& entryName) override;
    void dial(const std::string& entryName,
              std::function<void(platform::DialOutcome)> done) override;
    std::optional<platform::ConnectionIpConfig> ipConfig(std::uint32_t handle) override;
    std::vector<platform::PhoneEntry> phoneBook() override;
    void dialEntry(const platform::PhoneEntry& entry, const std::string& baseInterface,
                   std::function<void(platform::DialOutcome)> done) override;

    // Control face. An entry without an identity is dialled by its name.
    void addEntry(const std::string& name, const std::string& uuid = "");
    void dialTakes(int ms) { dialMs_ = ms; }
    // A dial that finds the server away keeps waiting, as a VPN client does (a simple model): it
    // sends its handshake again 2, 6, 14, 30 s... after it began (each wait twice the last), and
    // connects dialTakes after the first one that a server back meets. Off: it fails once dialTakes
    // is up.
    void handshakesRetried(bool on) { retried_ = on; }
    std::vector<std::string> serverAddressesOf(const platform::PhoneEntry& entry) override;
    void cancelDial() override;
    int cancels = 0;  // dials given up by the caller
    // The next dial ends with this code; with leavesHandle it reports its half-made connection,
    // which stays listed until it is hung up.
    void dialFails(std::int32_t code, bool leavesHandle = false);
    // The worker of the next dial breaks down on its own instead of reporting a result.
    void workerFails(std::int32_t number, const std::string& description);
    // Another program (or an earlier run) brought the entry up; returns its handle.
    std::uint32_t connectionAlreadyUp(const std::string& entry);
    // Every connection drops at once, and dials end without an answer until the server is back.
    void vpnServerDies();
    void vpnServerBack();
    // The server stops answering while the connections stay up, as a tunnel whose device and
    // address outlive the server does; dials end without an answer until the server is back.
    void vpnServerSilent() { serverDead_ = true; }
    // What the service reports for each connection while it is connected; nothing by default,
    // as a service that does not tell.
    void connectionsConfigured(std::optional<platform::ConnectionIpConfig> config) {
        ipConfig_ = std::move(config);
    }
    // One connection drops (its handle then reads state 0).
    void connectionDrops(std::uint32_t handle);
    // After a hang-up the connection stays listed, disconnected, for this long.
    void hangUpLingers(int ms) { lingerMs_ = ms; }
    // The remote-access service stops answering: no phone book, no connections, no dial.
    void serviceDown(bool down) { serviceDown_ = down; }

    // The addresses serverAddresses gives for an entry, by its name or its identity (none unless
    // set).
    void serverOf(const std::string& entry, std::vector<std::string> addresses) {
        servers_[entry] = std::move(addresses);
    }
    // How many times the servers' addresses were asked for.
    int serverLookups = 0;
    // What the settings of an entry (by its name or its identity) say of its tunnel. An entry
    // whose tunnel is up without its server connects at once, server or not, as WireGuard does.
    void traitsOf(const std::string& entry, platform::TunnelTraits traits) {
        traits_[entry] = std::move(traits);
    }
    platform::TunnelTraits tunnelTraits(const platform::PhoneEntry& entry) override;
    void whenConnectionsChange(std::function<void()> changed) override {
        changed_ = std::move(changed);
    }
    // Whether dials find the server away.
    bool serverAway() const { return serverDead_; }

    struct DialRecord {
        std::string entry;
        std::string uuid;           // the identity the dial named; "" when it named the entry
        std::string baseInterface;  // "" when the dial named no device to base the VPN on
        std::int64_t startedAt = 0;
        std::int64_t endedAt = -1;  // -1 while the dial runs
        platform::DialOutcome outcome;
    };
    struct HangUpRecord {
        std::uint32_t handle;
        std::int32_t returnCode;
        std::int64_t at;
    };
    const std::vector<DialRecord>& dials() const { return dials_; }
    const std::vector<HangUpRecord>& hangUps() const { return hangUps_; }
    bool dialInProgress() const;
    // Handles whose state is connected right now.
    std::vector<std::uint32_t> connected() const;
    int listings() const { return listings_; }

  private:
    struct Connection {
        std::uint32_t handle;
        std::string entry;
        std::uint32_t state;
    };
    struct Script {
        std::optional<std::int32_t> failCode;
        bool leavesHandle = false;
        std::optional<platform::DialFailure> workerFailure;
    };
    Connection* find(std::uint32_t handle);
    std::uint32_t newHandle();
    void remove(std::uint32_t handle);
    void startDial(const platform::PhoneEntry& entry, const std::string& baseInterface,
                   std::function<void(platform::DialOutcome)> done);
    void finishDial(std::size_t record, std::uint32_t handle, Script script,
                    std::function<void(platform::DialOutcome)> done);
    struct Pending {
        std::size_t record;
        std::uint32_t handle;
        Script script;
        std::function<void(platform::DialOutcome)> done;
    };
    std::vector<std::shared_ptr<Pending>> pending_;
    void handshakeAt(std::weak_ptr<Pending> mine, std::int64_t at, int waitMs);
    void completeAfter(std::weak_ptr<Pending> mine, int ms);

    SimLoop& loop_;
    // Scheduled completions hold this, so that none runs once the service is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<platform::PhoneEntry> entries_;
    std::vector<Connection> connections_;
    std::vector<DialRecord> dials_;
    std::map<std::string, std::vector<std::string>> servers_;
    std::map<std::string, platform::TunnelTraits> traits_;
    bool upWithoutServer(const std::string& entryName);
    // Tells whoever listens that a connection's state changed, as the service's words do.
    void tellChange();
    std::function<void()> changed_;
    std::vector<HangUpRecord> hangUps_;
    Script next_;
    int dialMs_ = kDefaultDialMs;
    int lingerMs_ = 0;
    bool serverDead_ = false;
    bool retried_ = false;
    std::optional<platform::ConnectionIpConfig> ipConfig_;
    bool serviceDown_ = false;
    int listings_ = 0;
    std::uint32_t nextHandle_ = 0x00A10001;
};

}  // namespace vt::sim
