// The simulated computer's VPN as the supervision meets it: a dialled connection gives the
// tunnel its device and address, which the computer itself answers, and makes the server's end
// of the tunnel answer through that device; the service reports the connection's configuration.
// A server that dies takes all of it away; a silent server leaves the device and the address.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Icmp.h"
#include "platform/RemoteAccess.h"
#include "platform/sim/SimAddress.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimRemoteAccess.h"

namespace vt::testkit {

class SimVpn : public platform::RemoteAccess {
  public:
    SimVpn(sim::SimRemoteAccess& ras, sim::SimAddressTables& tables, sim::SimIcmp& icmp)
        : ras_(ras), tables_(tables), icmp_(icmp) {}

    std::vector<std::string> entries() override { return ras_.entries(); }
    std::vector<std::uint32_t> activeConnections() override { return ras_.activeConnections(); }
    std::uint32_t connectState(std::uint32_t h) override { return ras_.connectState(h); }
    std::int32_t hangUp(std::uint32_t h) override {
        auto rc = ras_.hangUp(h);
        if (ras_.connected().empty()) tunnelDown();
        return rc;
    }
    void dial(const std::string& entry, std::function<void(platform::DialOutcome)> done) override {
        ras_.dial(entry, whenUp(std::move(done)));
    }
    void dialOn(const std::string& entry, const std::string& baseInterface,
                std::function<void(platform::DialOutcome)> done) override {
        ras_.dialOn(entry, baseInterface, whenUp(std::move(done)));
    }
    void cancelDial() override { ras_.cancelDial(); }
    std::vector<platform::PhoneEntry> phoneBook() override { return ras_.phoneBook(); }
    void dialEntry(const platform::PhoneEntry& entry, const std::string& baseInterface,
                   std::function<void(platform::DialOutcome)> done) override {
        ras_.dialEntry(entry, baseInterface, whenUp(std::move(done)));
    }
    std::vector<std::string> serverAddresses(const std::string& entry) override {
        return ras_.serverAddresses(entry);
    }
    std::vector<std::string> serverAddressesOf(const platform::PhoneEntry& entry) override {
        return ras_.serverAddressesOf(entry);
    }
    std::optional<platform::ConnectionIpConfig> ipConfig(std::uint32_t h) override {
        return ras_.ipConfig(h);
    }
    void whenConnectionsChange(std::function<void()> changed) override {
        ras_.whenConnectionsChange(std::move(changed));
    }
    platform::TunnelTraits tunnelTraits(const platform::PhoneEntry& entry) override {
        return ras_.tunnelTraits(entry);
    }

    // Control face.
    void serverDies() {
        ras_.vpnServerDies();
        tunnelDown();
    }
    // The server dies behind a tunnel that stays: the connection stays up, the device keeps our
    // address, and only the far end goes quiet.
    void serverGoesSilent() {
        ras_.vpnServerSilent();
        if (!farEnd.empty()) icmp_.hostSilent(farEnd);
    }
    void serverBack() {
        ras_.vpnServerBack();
        if (up_ && !farEnd.empty()) icmp_.hostBehind(farEnd, device);
    }
    std::uint32_t alreadyUp(const std::string& entry) {
        auto h = ras_.connectionAlreadyUp(entry);
        tunnelUp();
        return h;
    }
    bool tunnelIsUp() const { return up_; }
    std::string address = "10.8.0.2";
    std::int32_t interfaceIndex = 7;
    std::string device = "tun0";
    int prefix = 24;
    std::string peer;     // the far end of a point-to-point address; "" for none
    std::string gateway;  // "" reports 0.0.0.0, as NetworkManager does for OpenVPN
    std::vector<std::string> dns;
    std::string farEnd = "10.8.0.1";  // the server's tunnel address; "" when nothing answers there
    bool serviceReportsConfig = true;
    int tunnelsMade = 0;

  private:
    std::function<void(platform::DialOutcome)> whenUp(
        std::function<void(platform::DialOutcome)> done) {
        return [this, done = std::move(done)](platform::DialOutcome o) {
            if (o.returnCode == 0 && o.handle != 0 && !o.failure) tunnelUp();
            done(o);
        };
    }
    void tunnelUp() {
        if (up_) return;
        up_ = true;
        ++tunnelsMade;
        ras_.connectionsConfigured(serviceReportsConfig ? std::optional(config()) : std::nullopt);
        tables_.vpnAddressAppears(address, interfaceIndex, device, peer);
        icmp_.hostAnswers(address);
        // A tunnel that is up without its server (WireGuard) comes up with the server away too.
        if (!farEnd.empty() && !ras_.serverAway()) icmp_.hostBehind(farEnd, device);
    }
    void tunnelDown() {
        if (!up_) return;
        up_ = false;
        tables_.vpnAddressVanishes(address);
        icmp_.hostSilent(address);
        if (!farEnd.empty()) icmp_.hostSilent(farEnd);
    }
    platform::ConnectionIpConfig config() const {
        auto parse = [](const std::string& a) { return a.empty() ? 0 : sim::mustParse(a); };
        platform::ConnectionIpConfig c;
        c.device = device;
        c.addresses.push_back({parse(address), prefix, parse(peer)});
        c.gateway = parse(gateway);
        for (auto& d : dns) c.dns.push_back(parse(d));
        return c;
    }
    sim::SimRemoteAccess& ras_;
    sim::SimAddressTables& tables_;
    sim::SimIcmp& icmp_;
    bool up_ = false;
};

}  // namespace vt::testkit
