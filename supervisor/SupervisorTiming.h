// The supervision's timing. Each value is what the program has always used, with its reason.
#pragma once

#include <array>
#include <cstdint>

namespace vt::supervisor {

// The route timer counts minutes: a tick a second would wake the program for nothing 3599 times
// an hour.
inline constexpr int kTimerReDelRouteMs = 60000;
// A silent internet box is asked again after this long while the automatic start is on.
inline constexpr int kGatewayRetryMs = 4000;
// An automatic start whose dial failed tries again after this long.
inline constexpr int kDialRetryMs = 5000;
// After a dial that did not connect, the next monitor tick (normally a new drop, then a new dial)
// comes this late: the pace of the reconnection loop when no outage is known.
inline constexpr int kPingArmMs = 10000;
// After a dial that connected, the first tick comes at once: its address search waits for the
// address itself, so the programs come back as soon as the tunnel answers.
inline constexpr int kPingFirstTickMs = 100;
// During an outage the pace follows its age: at once while a server that restarts or a Wi-Fi
// that comes back is most likely back any moment, a little slower after minutes; never slower
// than would keep a server that came back waiting more than a few seconds. A dial given up at its
// bound has waited its seconds already, through the handshakes it sent: while the outage is
// young the next one follows at once, since a server back meanwhile hears nothing from us until
// it starts. A dial that failed at once waits the pace, so that a refusing server is not pressed.
struct PaceStep {
    std::int64_t untilMs;
    int paceMs;
    int afterGivenUpMs;
};
inline constexpr std::array<PaceStep, 3> kReconnectionPace{{
    {3 * 60 * 1000, 1000, kPingFirstTickMs},
    {10 * 60 * 1000, 2000, 2000},
    {INT64_MAX, 4000, 4000},
}};
// Watching: the first look after the address search; the watch then says when it looks next.
inline constexpr int kPingWatchMs = 500;
// Where no echo socket can be opened, a look sends this many echoes one after the other and one
// answer is enough.
inline constexpr int kEchoesWithoutSocket = 3;
// The round trip in the tray's tip is shown again when it moved by a tenth, or by this much on a
// short line, and no more often than this.
inline constexpr int kTipRoundTripStepMs = 5;
inline constexpr int kTipRefreshMs = 10000;
// The connection state is read once a second until it is connected or gone.
inline constexpr int kStateWaitMs = 1000;
// The address search looks again this often while the tunnel comes up.
inline constexpr int kAddressSearchSleepMs = 100;
// After the hang-ups the tunnel gets up to a second to go away: until the service no longer lists
// the connection, looked at this often.
inline constexpr int kHangUpSettleMs = 1000;
inline constexpr int kHangUpLookMs = 50;
// Hang-ups per disconnection: enough for every connection one system can hold.
inline constexpr int kMaxHangUps = 9;
// 2700 gateway checks 4 s apart make about three hours: then stop minimising at launch.
inline constexpr std::int32_t kGatewayTriesBeforeGivingUp = 2700;
// Manual dials in a row before the user is told the server does not answer.
inline constexpr int kManualDialAttempts = 3;
// A tunnel that is up without its server (WireGuard) is given this long to show its server, in
// a first attempt: WireGuard sends its handshake again 5 s after a first one that got no answer,
// so one lost on a lossy line is made up within it, a far line's round trip included. Each attempt
// that got nothing in a row doubles it, up to the cap, for a server that answers slowly.
inline constexpr int kServerProofFirstMs = 6000;
inline constexpr int kServerProofCapMs = 15000;
// Connection states the supervision tells apart.
inline constexpr std::uint32_t kStateConnected = 8192;
inline constexpr std::uint32_t kStateGone = 0;
// Shorter texts cannot be an address: "0.0.0.0" has 7 characters, "0.0.0." 6.
inline constexpr std::size_t kMinGatewayChars = 7;
inline constexpr std::size_t kMinVpnAddressChars = 6;

}  // namespace vt::supervisor
