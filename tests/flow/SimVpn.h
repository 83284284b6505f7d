// The simulated computer's VPN as the supervision meets it: a dialled connection gives the
// tunnel its address and makes that address answer echoes; a server that dies takes both away.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "platform/Icmp.h"
#include "platform/RemoteAccess.h"
#include "platform/sim/SimAddressTables.h"
#include "platform/sim/SimIcmp.h"
#include "platform/sim/SimRemoteAccess.h"

namespace vt::testkit {

// Forwards dialling to the simulated RAS and mirrors its outcome in the address tables and the
// echo simulator, so that all three agree about the tunnel. A successful dial passes through the
// callback built by whenUp, which raises the tunnel; a hang-up that leaves no connection, or a
// dead server, lowers it. Because up_ guards both directions, tunnelsMade counts changes from down
// to up, not dials. ScriptedIcmp stands apart and answers echoes from a queue for each address.
class SimVpn : public platform::RemoteAccess {
public:
    SimVpn(sim::SimRemoteAccess& ras, sim::SimAddressTables& tables, sim::SimIcmp& icmp)
        : ras_(ras), tables_(tables), icmp_(icmp) {}

    std::vector<std::string> entries() override { return ras_.entries(); }
    std::vector<std::uint32_t> activeConnections() override { return ras_.activeConnections(); }
    std::uint32_t connectState(std::uint32_t h) override { return ras_.connectState(h); }
    std::int32_t hangUp(std::uint32_t h) override {
        auto rc = ras_.hangUp(h);
        // The remaining connections decide, not the return code: with two open, hanging up one
        // leaves the tunnel and its address in place.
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
    std::vector<std::string> serverAddresses(const std::string& entry) override {
        return ras_.serverAddresses(entry);
    }

    // Control face.
    void serverDies() {
        ras_.vpnServerDies();
        tunnelDown();
    }
    void serverBack() { ras_.vpnServerBack(); }
    std::uint32_t alreadyUp(const std::string& entry) {
        auto h = ras_.connectionAlreadyUp(entry);
        tunnelUp();
        return h;
    }
    bool tunnelIsUp() const { return up_; }
    // Change the address only while the tunnel is down: tunnelDown withdraws whatever it holds at
    // that moment, so a change in between would leave the old one in the tables.
    std::string address = "10.8.0.2";
    std::int32_t interfaceIndex = 7;
    int tunnelsMade = 0;

private:
    std::function<void(platform::DialOutcome)> whenUp(
        std::function<void(platform::DialOutcome)> done) {
        return [this, done = std::move(done)](platform::DialOutcome o) {
            // The tunnel goes up before done runs, so a caller that pings from its callback
            // already gets answers. A zero return code with a null handle or a failure set does
            // not count as connected.
            if (o.returnCode == 0 && o.handle != 0 && !o.failure) tunnelUp();
            done(o);
        };
    }
    void tunnelUp() {
        if (up_) return;
        up_ = true;
        ++tunnelsMade;
        tables_.vpnAddressAppears(address, interfaceIndex);
        icmp_.hostAnswers(address);
    }
    void tunnelDown() {
        if (!up_) return;
        up_ = false;
        tables_.vpnAddressVanishes(address);
        icmp_.hostSilent(address);
    }
    sim::SimRemoteAccess& ras_;
    sim::SimAddressTables& tables_;
    sim::SimIcmp& icmp_;
    bool up_ = false;
};

// Echoes that a test scripts one by one ("the second of three answers"), falling back to the
// simulated computer for everything else.
class ScriptedIcmp : public platform::Icmp {
public:
    explicit ScriptedIcmp(sim::SimIcmp& inner) : inner_(inner) {}
    std::optional<platform::Ipv4> resolve(const std::string& host) override {
        return inner_.resolve(host);
    }
    platform::EchoReply echo(platform::Ipv4 target, const platform::EchoRequest& r) override {
        auto it = script_.find(target);
        // A used-up queue stays in the map, so empty is tested as well as absent: after next(t,
        // {true, false}) the third echo goes to the simulated computer.
        if (it == script_.end() || it->second.empty()) return inner_.echo(target, r);
        bool answer = it->second.front();
        it->second.pop_front();
        if (!answer) return platform::EchoReply::of(platform::EchoOutcome::NoReply);
        platform::EchoReply reply = platform::EchoReply::of(platform::EchoOutcome::Replied);
        reply.status = platform::kIpSuccess;
        reply.from = target;
        return reply;
    }
    void next(platform::Ipv4 target, std::initializer_list<bool> answers) {
        for (bool a : answers) script_[target].push_back(a);
    }

private:
    sim::SimIcmp& inner_;
    std::map<platform::Ipv4, std::deque<bool>> script_;
};

}  // namespace vt::testkit
