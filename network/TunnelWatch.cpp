#include "network/TunnelWatch.h"

#include <algorithm>
#include <cmath>

#include "network/NetworkTiming.h"

namespace vt::network {

void RoundTrip::sample(int ms) {
    const double r = std::max(0, ms);
    if (!known_) {
        srtt_ = r;
        rttvar_ = r / 2;
        known_ = true;
        return;
    }
    rttvar_ = 0.75 * rttvar_ + 0.25 * std::fabs(srtt_ - r);
    srtt_ = 0.875 * srtt_ + 0.125 * r;
}

int RoundTrip::smoothedMs() const {
    return static_cast<int>(std::lround(srtt_));
}

int RoundTrip::rtoMs() const {
    const double rto = srtt_ + 4 * rttvar_;
    return std::clamp(static_cast<int>(std::lround(rto)), kWatchMinRtoMs, kWatchWindowCapMs);
}

int RoundTrip::windowMs() const {
    return std::clamp(3 * rtoMs(), kWatchWindowFloorMs, kWatchWindowCapMs);
}

platform::EchoRequest WatchRequest() {
    return {kPingTtl, std::string(kPingDataSize, kPingDataByte), platform::kEchoLifetimeMs};
}

TunnelWatch::TunnelWatch(platform::Loop& loop, platform::Ipv4 target,
                         std::unique_ptr<platform::EchoWatch> echoes,
                         std::unique_ptr<platform::DeviceWatch> device, const RoundTrip& seed)
    : loop_(loop),
      target_(target),
      echoes_(std::move(echoes)),
      device_(std::move(device)),
      rt_(seed),
      lastSign_(loop.nowMs()) {
    if (device_) {
        received_ = device_->receivedPackets();
        receivedAt_ = lastSign_;
    }
}

Verdict TunnelWatch::look() {
    const std::int64_t now = loop_.nowMs();
    if (device_ && device_->addressStands() == false) return Verdict::AddressGone;
    if (echoes_)
        for (const auto& a : echoes_->replies()) {
            rt_.sample(a.roundTripMs);
            lastSign_ = std::max(lastSign_, now - a.agoMs);
        }
    if (waiting_ >= 0 && lastSign_ >= waiting_) waiting_ = -1;
    // The device's counter is asked only while an echo is overdue, when it matters: a healthy line
    // answers its echoes, and a look costs nothing more than reading them.
    if (device_ && (!echoes_ || overdue(now))) {
        const auto received = device_->receivedPackets();
        // Traffic counted since the last reading came some time after it: the window runs from
        // there, so that reading the counter only now and then never holds a verdict back.
        if (received && received_ && *received > *received_)
            lastSign_ = std::max(lastSign_, receivedAt_);
        received_ = received;
        receivedAt_ = now;
        if (waiting_ >= 0 && lastSign_ >= waiting_) waiting_ = -1;
    }
    if (now - lastSign_ > rt_.windowMs()) return Verdict::Dead;
    int count = 0;
    if (lastRegular_ < 0 || now - lastRegular_ >= kWatchEchoMs - kWatchMinLookMs) {
        lastRegular_ = now;
        count = 1;
    }
    // An echo went unanswered for its time-out and nothing else came meanwhile: a burst, and
    // another after each further time-out, however often the regular ones go.
    if (overdue(now)) {
        lastBurst_ = now;
        lastLoss_ = now;
        count += kWatchBurstEchoes;
    }
    if (echoes_ && count > 0) {
        for (int i = 0; i < count; ++i) echoes_->send();
        if (waiting_ < 0) waiting_ = now;
    }
    return Verdict::Alive;
}

std::int64_t TunnelWatch::burstFrom() const {
    if (waiting_ < 0) return -1;
    return std::max(waiting_, lastBurst_);
}

bool TunnelWatch::overdue(std::int64_t now) const {
    const auto from = burstFrom();
    return from >= 0 && now - from >= rt_.rtoMs() - kWatchMinLookMs;
}

int TunnelWatch::nextLookMs() {
    const std::int64_t now = loop_.nowMs();
    std::int64_t due = lastRegular_ < 0 ? now : lastRegular_ + kWatchEchoMs;
    // A line that lost an echo lately is looked at once each echo's time-out is over, so that its
    // bursts come early; a clean one only at its regular echoes, where a first loss is noticed.
    if (const auto from = burstFrom();
        from >= 0 && lastLoss_ >= 0 && now - lastLoss_ < kWatchLossMemoryMs)
        due = std::min(due, from + rt_.rtoMs());
    due = std::min(due, lastSign_ + rt_.windowMs() + 1);
    return static_cast<int>(std::max<std::int64_t>(kWatchMinLookMs, due - now));
}

FarEnd SearchFarEnd(platform::Loop& loop, platform::Icmp& icmp,
                    const std::vector<platform::Ipv4>& candidates, const std::string& device,
                    const std::function<bool()>& stillWanted) {
    FarEnd out;
    if (candidates.empty()) return out;
    const auto request = WatchRequest();
    std::vector<std::unique_ptr<platform::EchoWatch>> watches;
    for (auto c : candidates) {
        auto w = icmp.watchEchoes(c, device, request);
        if (!w) {
            out.noSocket = true;
            return out;
        }
        watches.push_back(std::move(w));
    }
    // Asked again every half second, so that a lossy line or a tunnel whose routes come a moment
    // after its address does not make the search find nothing.
    auto ask = [&] {
        for (auto& w : watches)
            for (int i = 0; i < kFarEndSearchEchoes; ++i) w->send();
    };
    ask();
    std::vector<RoundTrip> trips(candidates.size());
    const std::int64_t start = loop.nowMs();
    std::int64_t asked = start;
    for (;;) {
        if (loop.nowMs() - asked >= kWatchEchoMs) {
            asked = loop.nowMs();
            ask();
        }
        for (std::size_t i = 0; i < watches.size(); ++i)
            for (const auto& a : watches[i]->replies()) trips[i].sample(a.roundTripMs);
        const auto best =
            std::find_if(trips.begin(), trips.end(), [](const RoundTrip& t) { return t.known(); });
        const std::int64_t left = kFarEndSearchMs - (loop.nowMs() - start);
        if (best == trips.begin() || left <= 0) {
            if (best != trips.end()) {
                const auto i = static_cast<std::size_t>(best - trips.begin());
                out.target = candidates[i];
                out.echoes = std::move(watches[i]);
                out.roundTrip = *best;
            }
            return out;
        }
        loop.waitWithEvents(static_cast<int>(std::min<std::int64_t>(kFarEndSearchPollMs, left)));
        if (!stillWanted()) return {};
    }
}

ServerProof ProveServer(platform::Loop& loop, platform::Icmp& icmp,
                        const std::vector<platform::Ipv4>& candidates, const std::string& device,
                        platform::DeviceWatch* counter, int boundMs,
                        const std::function<bool()>& stillWanted) {
    ServerProof out;
    const std::optional<std::uint64_t> before =
        counter ? counter->receivedPackets() : std::optional<std::uint64_t>();
    auto rose = [&] {
        if (!before) return false;
        const auto now = counter->receivedPackets();
        return now && *now > *before;
    };
    const std::int64_t start = loop.nowMs();
    while (loop.nowMs() - start < boundMs) {
        if (candidates.empty()) {
            // Nothing to echo: whatever the system sends through the tunnel meanwhile may still
            // draw an answer.
            loop.waitWithEvents(kFarEndSearchPollMs * 10);
        } else {
            out.far = SearchFarEnd(loop, icmp, candidates, device, stillWanted);
            if (out.far.noSocket) return out;
        }
        if (!stillWanted()) return {};
        if (out.far.target != 0) {
            out.proven = true;
            return out;
        }
        if (rose()) {
            // The server answered before its far end did: one more search finds what to watch,
            // since a watch of our own address could never see the server die.
            out.proven = true;
            if (!candidates.empty()) {
                out.far = SearchFarEnd(loop, icmp, candidates, device, stillWanted);
                if (!stillWanted()) return {};
            }
            return out;
        }
    }
    return out;
}

}  // namespace vt::network
