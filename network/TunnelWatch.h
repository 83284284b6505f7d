// The link monitor's view of a tunnel: any sign of life counts (a reply to one of its echoes,
// however late, or traffic received on the tunnel's device), and the tunnel is dead once none
// came for a window that follows the line's round trips.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AddressTables.h"
#include "platform/Icmp.h"
#include "platform/Loop.h"

namespace vt::network {

// The smoothed round trip and its variation, as TCP keeps them (alpha 1/8, beta 1/4).
class RoundTrip {
  public:
    void sample(int ms);
    bool known() const { return known_; }
    int smoothedMs() const;
    // SRTT + 4 RTTVAR, never below the smallest time-out.
    int rtoMs() const;
    // Three time-outs, within the floor and the cap.
    int windowMs() const;

  private:
    bool known_ = false;
    double srtt_ = 0;
    double rttvar_ = 0;
};

enum class Verdict { Alive, Dead, AddressGone };

class TunnelWatch {
  public:
    // echoes may be nullptr (no socket could be opened): then only the device is watched, and
    // the caller probes as it can. seed holds the round trips the search measured.
    TunnelWatch(platform::Loop& loop, platform::Ipv4 target,
                std::unique_ptr<platform::EchoWatch> echoes,
                std::unique_ptr<platform::DeviceWatch> device, const RoundTrip& seed);

    // One look: takes in what came since the last one, gives the verdict, and sends the echoes
    // that are due. Never waits.
    Verdict look();
    // How long until the next look is due: the next regular echo, the time-out of the latest one,
    // or the end of the window, whichever comes first.
    int nextLookMs();

    // For a watch without echoes: whether our address is gone from the device, or the device.
    bool addressGone() { return device_ && device_->addressStands() == false; }

    platform::Ipv4 target() const { return target_; }
    bool echoes() const { return echoes_ != nullptr; }
    const RoundTrip& roundTrip() const { return rt_; }

  private:
    // From when the next burst counts its time-out; -1 while nothing is awaited.
    std::int64_t burstFrom() const;
    // An echo went unanswered for its time-out and nothing else came since.
    bool overdue(std::int64_t now) const;

    platform::Loop& loop_;
    platform::Ipv4 target_;
    std::unique_ptr<platform::EchoWatch> echoes_;
    std::unique_ptr<platform::DeviceWatch> device_;
    RoundTrip rt_;
    std::int64_t lastSign_;
    std::int64_t lastRegular_ = -1;  // the last regular echo; -1 before the first
    // The first echo sent since the last sign of life; -1 when none is awaited.
    std::int64_t waiting_ = -1;
    std::int64_t lastBurst_ = -1;
    std::int64_t lastLoss_ = -1;   // the last burst; -1 before any
    std::int64_t receivedAt_ = 0;  // when the counter was read last
    std::optional<std::uint64_t> received_;
};

// What the far-end search found: the first candidate, in the candidates' order, that answered
// within the search's time, its watch (its late replies still count) and its round trips.
struct FarEnd {
    platform::Ipv4 target = 0;  // 0 when none answered
    std::unique_ptr<platform::EchoWatch> echoes;
    RoundTrip roundTrip;
    bool noSocket = false;  // nothing could be sent
};

// Asks every candidate through device at once and lets events run until the best-ranked one
// answered or the search's time is over; stillWanted is asked after every slice, and once it
// says no (a Stop ran meanwhile) the search gives up with nothing.
FarEnd SearchFarEnd(platform::Loop& loop, platform::Icmp& icmp,
                    const std::vector<platform::Ipv4>& candidates, const std::string& device,
                    const std::function<bool()>& stillWanted);

// What the proof of a tunnel that is up without its server found: the far end that answered, as
// SearchFarEnd gives it, or none; proven once the far end answered or the tunnel's device received
// something after the first echo (WireGuard counts its handshake's answer there, so a server that
// answers no echo shows itself too).
struct ServerProof {
    FarEnd far;
    bool proven = false;
};

// Searches the far end again and again until the server showed itself or boundMs are over;
// gives up with nothing once stillWanted says no.
ServerProof ProveServer(platform::Loop& loop, platform::Icmp& icmp,
                        const std::vector<platform::Ipv4>& candidates, const std::string& device,
                        platform::DeviceWatch* counter, int boundMs,
                        const std::function<bool()>& stillWanted);

// The request every echo of the watch and the search carries.
platform::EchoRequest WatchRequest();

}  // namespace vt::network
