/*
 * Plays the computer's connection service in virtual time: a phone book, a list of connections
 * with their states, and dials that end as the test scripted them. A dial enters through
 * startDial, which ends it at once or parks it in pending_; from there completeAfter or
 * handshakeAt carries it on the loop until finishDial or cancelDial settles it. The outcome is
 * written to dials_ first and handed over by a posted callback, so done never runs inside the call
 * that settled the dial. serviceDown_ empties the lookups, while serverDead_ makes dials that need
 * the server fail or wait.
 */
#include "platform/sim/SimRemoteAccess.h"

#include <utility>

#include <algorithm>

#include "platform/sim/SimLoop.h"

namespace vt::sim {

using platform::DialOutcome;
using platform::kRasConnected;

SimRemoteAccess::SimRemoteAccess(SimLoop& loop) : loop_(loop) {}

// Steps already scheduled on the loop cannot be taken back, so they hold a weak reference to this
// flag and do nothing once it is false or gone. Outcomes already posted use no member and still
// reach their caller.
SimRemoteAccess::~SimRemoteAccess() {
    *alive_ = false;
}

std::vector<std::string> SimRemoteAccess::entries() {
    std::vector<std::string> names;
    for (auto& e : phoneBook()) names.push_back(e.name);
    return names;
}

std::vector<platform::PhoneEntry> SimRemoteAccess::phoneBook() {
    // Counted before the service check, so a listing that comes back empty counts too, as does one
    // made through entries().
    ++listings_;
    if (serviceDown_) return {};
    return entries_;
}

std::vector<std::uint32_t> SimRemoteAccess::activeConnections() {
    std::vector<std::uint32_t> out;
    if (serviceDown_) return out;
    for (auto& c : connections_) out.push_back(c.handle);
    return out;
}

std::uint32_t SimRemoteAccess::connectState(std::uint32_t handle) {
    if (serviceDown_) return platform::kRasStateUnreadable;
    auto* c = find(handle);
    return c ? c->state : platform::kRasStateUnreadable;
}

// The attempt is recorded even when the handle is unknown. With a linger time the connection stays
// listed as disconnected for a while: at lingerMs_ 500, a hang-up at 1000 keeps the handle in
// activeConnections() until 1500. A second hang-up in between also returns 0, and its own removal
// later finds nothing to erase.
std::int32_t SimRemoteAccess::hangUp(std::uint32_t handle) {
    auto* c = serviceDown_ ? nullptr : find(handle);
    const std::int32_t code = c ? 0 : kErrorInvalidHandle;
    hangUps_.push_back({handle, code, loop_.nowMs()});
    if (!c) return code;
    if (lingerMs_ <= 0) {
        remove(handle);
    } else {
        c->state = kStateDisconnected;
        std::weak_ptr<bool> alive = alive_;
        loop_.after(lingerMs_, [this, alive, handle] {
            if (auto a = alive.lock(); a && *a) remove(handle);
        });
    }
    return code;
}

void SimRemoteAccess::dialOn(const std::string& entryName, const std::string& baseInterface,
                             std::function<void(DialOutcome)> done) {
    startDial({entryName, ""}, baseInterface, std::move(done));
}

void SimRemoteAccess::dialEntry(const platform::PhoneEntry& entry, const std::string& baseInterface,
                                std::function<void(DialOutcome)> done) {
    startDial(entry, baseInterface, std::move(done));
}

std::vector<std::string> SimRemoteAccess::serverAddressesOf(const platform::PhoneEntry& entry) {
    // servers_ is keyed by uuid or by name. Either path counts one lookup: this branch itself, the
    // fallback inside serverAddresses().
    if (!entry.uuid.empty() && servers_.count(entry.uuid)) {
        ++serverLookups;
        return serviceDown_ ? std::vector<std::string>{} : servers_[entry.uuid];
    }
    return serverAddresses(entry.name);
}

std::vector<std::string> SimRemoteAccess::serverAddresses(const std::string& entryName) {
    ++serverLookups;
    if (serviceDown_) return {};
    auto it = servers_.find(entryName);
    return it == servers_.end() ? std::vector<std::string>{} : it->second;
}

void SimRemoteAccess::dial(const std::string& entryName, std::function<void(DialOutcome)> done) {
    startDial({entryName, ""}, "", std::move(done));
}

void SimRemoteAccess::startDial(const platform::PhoneEntry& entry, const std::string& baseInterface,
                                std::function<void(DialOutcome)> done) {
    const std::string& entryName = entry.name;
    // The -1 marks the dial as still running, which dialInProgress() looks for. Later steps keep
    // the index, since it still names this record after more dials are appended.
    dials_.push_back({entryName, entry.uuid, baseInterface, loop_.nowMs(), -1, {}});
    const std::size_t record = dials_.size() - 1;
    Script script = std::move(next_);
    // A script serves one dial, even one that ends at once below. Without the reset the next dial
    // could fail too, because a moved-from optional still counts as set.
    next_ = {};
    auto endNow = [&](DialOutcome outcome) {
        dials_[record].endedAt = loop_.nowMs();
        dials_[record].outcome = outcome;
        loop_.post([done = std::move(done), outcome] { done(outcome); });
    };
    if (serviceDown_) return endNow({0, kErrorServiceDown, std::nullopt});
    // The return code is 0 although the dial failed; only the failure in the third field tells.
    if (script.workerFailure) return endNow({0, 0, script.workerFailure});
    // By its identity when the dial names one, else the first entry of the name.
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
        return entry.uuid.empty() ? e.name == entryName : e.uuid == entry.uuid;
    });
    if (!known) return endNow({0, kErrorCannotFindEntry, std::nullopt});
    const std::uint32_t handle = newHandle();
    // Listed while still dialling, so activeConnections() shows the handle and hangUp() can find
    // it before the dial is made.
    connections_.push_back({handle, entryName, kStateDialling});
    std::weak_ptr<bool> alive = alive_;
    auto p = std::make_shared<Pending>(Pending{record, handle, script, std::move(done)});
    // This list is the lasting owner of the dial. Scheduled steps hold weak pointers, so dropping
    // it from here is what cancels them.
    pending_.push_back(p);
    // Without retried_, a dial to a dead server fails in finishDial() after dialMs_ instead of
    // waiting.
    if (retried_ && serverDead_ && !upWithoutServer(entryName)) {
        handshakeAt(p, loop_.nowMs() + 2000, 2000);
        return;
    }
    completeAfter(p, dialMs_);
}

void SimRemoteAccess::completeAfter(std::weak_ptr<Pending> mine, int ms) {
    std::weak_ptr<bool> alive = alive_;
    loop_.after(ms, [this, alive, mine] {
        auto a = alive.lock();
        auto d = mine.lock();
        if (!a || !*a || !d) return;  // gone, or given up already
        // Taken off the list first, so a later cancelDial() cannot answer the same dial twice; d
        // keeps it alive for the next call.
        std::erase(pending_, d);
        finishDial(d->record, d->handle, d->script, std::move(d->done));
    });
}

// The wait doubles while the server is dead: a dial begun at 0 tries at 2000, 6000, 14000 and
// 30000. A server back at 7000 is noticed at 14000, and the dial finishes dialMs_ later. There is
// no last try; while the server stays dead, only cancelDial() ends the dial.
void SimRemoteAccess::handshakeAt(std::weak_ptr<Pending> mine, std::int64_t at, int waitMs) {
    std::weak_ptr<bool> alive = alive_;
    loop_.at(at, [this, alive, mine, at, waitMs] {
        auto a = alive.lock();
        if (!a || !*a || mine.expired()) return;
        if (serverDead_)
            handshakeAt(mine, at + 2 * waitMs, 2 * waitMs);
        else
            completeAfter(mine, dialMs_);
    });
}

void SimRemoteAccess::cancelDial() {
    for (auto& d : std::exchange(pending_, {})) {
        ++cancels;
        // The connection stays listed as disconnected and its handle goes out with the outcome;
        // one hung up earlier gives 0.
        if (Connection* c = find(d->handle)) c->state = kStateDisconnected;
        const DialOutcome outcome{find(d->handle) ? d->handle : 0, kErrorNoAnswer, std::nullopt};
        dials_[d->record].endedAt = loop_.nowMs();
        dials_[d->record].outcome = outcome;
        loop_.post([done = std::move(d->done), outcome] { done(outcome); });
    }
}

void SimRemoteAccess::finishDial(std::size_t record, std::uint32_t handle, Script script,
                                 std::function<void(DialOutcome)> done) {
    DialOutcome outcome{handle, 0, std::nullopt};
    Connection* c = find(handle);
    if (!c) {
        outcome = {0, kErrorNoAnswer, std::nullopt};  // hung up or dropped before it was made
    } else if (script.failCode) {
        // Tested before the dead server, so a scripted code wins over kErrorNoAnswer.
        outcome.returnCode = *script.failCode;
        if (script.leavesHandle) {
            c->state = kStateDisconnected;
        } else {
            outcome.handle = 0;
            remove(handle);
        }
    } else if (serverDead_ && !upWithoutServer(c->entry)) {
        outcome.returnCode = kErrorNoAnswer;
        c->state = kStateDisconnected;
    } else {
        c->state = kRasConnected;
    }
    dials_[record].endedAt = loop_.nowMs();
    dials_[record].outcome = outcome;
    loop_.post([done = std::move(done), outcome] { done(outcome); });
}

std::optional<platform::ConnectionIpConfig> SimRemoteAccess::ipConfig(std::uint32_t handle) {
    auto* c = serviceDown_ ? nullptr : find(handle);
    if (!c || c->state != kRasConnected) return std::nullopt;
    return ipConfig_;
}

void SimRemoteAccess::addEntry(const std::string& name, const std::string& uuid) {
    entries_.push_back({name, uuid});
}

void SimRemoteAccess::dialFails(std::int32_t code, bool leavesHandle) {
    next_.failCode = code;
    next_.leavesHandle = leavesHandle;
}

void SimRemoteAccess::workerFails(std::int32_t number, const std::string& description) {
    next_.workerFailure = platform::DialFailure{number, description};
}

std::uint32_t SimRemoteAccess::connectionAlreadyUp(const std::string& entry) {
    const std::uint32_t handle = newHandle();
    connections_.push_back({handle, entry, kRasConnected});
    return handle;
}

platform::TunnelTraits SimRemoteAccess::tunnelTraits(const platform::PhoneEntry& entry) {
    // The uuid goes first because entries may share a name.
    if (auto it = traits_.find(entry.uuid); !entry.uuid.empty() && it != traits_.end())
        return it->second;
    auto it = traits_.find(entry.name);
    return it == traits_.end() ? platform::TunnelTraits{} : it->second;
}

// A connection keeps only its entry's name, so traits stored under a uuid are reached through the
// phone book entries of that name.
bool SimRemoteAccess::upWithoutServer(const std::string& entryName) {
    auto it = traits_.find(entryName);
    if (it != traits_.end()) return it->second.upWithoutServer;
    for (const auto& e : entries_)
        if (e.name == entryName && !e.uuid.empty())
            if (auto u = traits_.find(e.uuid); u != traits_.end()) return u->second.upWithoutServer;
    return false;
}

void SimRemoteAccess::vpnServerDies() {
    serverDead_ = true;
    // Dials in progress stay listed and meet serverDead_ at their next step.
    std::erase_if(connections_, [](const Connection& c) { return c.state == kRasConnected; });
    tellChange();
}

void SimRemoteAccess::vpnServerBack() {
    serverDead_ = false;
}

void SimRemoteAccess::connectionDrops(std::uint32_t handle) {
    remove(handle);
    tellChange();
}

void SimRemoteAccess::tellChange() {
    if (!changed_) return;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        // changed_ is tested again because it may have been cleared between posting and running.
        if (auto a = alive.lock(); a && *a && changed_) changed_();
    });
}

bool SimRemoteAccess::dialInProgress() const {
    return std::any_of(dials_.begin(), dials_.end(),
                       [](const DialRecord& d) { return d.endedAt < 0; });
}

std::vector<std::uint32_t> SimRemoteAccess::connected() const {
    std::vector<std::uint32_t> out;
    for (auto& c : connections_)
        if (c.state == kRasConnected) out.push_back(c.handle);
    return out;
}

SimRemoteAccess::Connection* SimRemoteAccess::find(std::uint32_t handle) {
    for (auto& c : connections_)
        if (c.handle == handle) return &c;
    return nullptr;
}

std::uint32_t SimRemoteAccess::newHandle() {
    // Handles count upward and are not handed out again, so a delayed removal cannot hit a newer
    // connection.
    return nextHandle_++;
}

void SimRemoteAccess::remove(std::uint32_t handle) {
    std::erase_if(connections_, [handle](const Connection& c) { return c.handle == handle; });
}

}  // namespace vt::sim
