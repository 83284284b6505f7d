// Timing and limits of the link probes and the route switch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::network {

// The gateway check: the internet box answers from the next room in a few milliseconds.
inline constexpr int kPingTimeoutMs = 200;
// The far end of a tunnel may be a continent away, behind a lossy or congested line: a candidate
// that answers within this long is one.
inline constexpr int kFarEndSearchMs = 2000;
// The search asks every candidate this many times at once, and again every half second, so that
// lost echoes lose nothing.
inline constexpr int kFarEndSearchEchoes = 3;
// While the search waits, events run in slices this long.
inline constexpr int kFarEndSearchPollMs = 20;
// The watch's regular echo: one every half second.
inline constexpr int kWatchEchoMs = 500;
// When the latest echo has had a retransmission time-out to come back and nothing at all came,
// this many go out at once, and again after each further time-out: a lost echo or two on a lossy
// line is made up for long before the verdict.
inline constexpr int kWatchBurstEchoes = 5;
// The tunnel is dead once it gave no sign of life for three retransmission time-outs of its echoes
// (a multiplier of three, as BFD detects), never sooner than this: below it, ten per cent of loss
// each way leaves too few echoes per window to tell loss from death.
inline constexpr int kWatchWindowFloorMs = 1500;
// Nor later than this: a line slower than that is of no use to anyone.
inline constexpr int kWatchWindowCapMs = 10000;
// The smallest retransmission time-out, Linux's own for TCP.
inline constexpr int kWatchMinRtoMs = 200;
// A line that lost an echo is looked at between its regular echoes for this long after: a lossy
// line all the time, a clean one that lost one now and then only for a while, since each look is
// a wake-up of the program.
inline constexpr int kWatchLossMemoryMs = 60 * 1000;
// Looks closer together than this are taken together.
inline constexpr int kWatchMinLookMs = 5;
// The highest time to live, so that no hop on the way can make the echo expire.
inline constexpr int kPingTtl = 255;
// The size of the echo data the link probe has always sent.
inline constexpr std::size_t kPingDataSize = 32;
inline constexpr char kPingDataByte = 'A';
// Host names longer than the lookup's buffer are refused outright.
inline constexpr std::size_t kMaxHostNameChars = 64;
// The candidate counter is 8 bits wide; a computer with more addresses gets no list at all.
inline constexpr std::size_t kMaxAddressCandidates = 255;
// The route timer ticks every minute; the route is deleted again once an hour.
inline constexpr std::int32_t kReDelRouteTicks = 60;
// Each route command is started twice, one right after the other, in case the first is lost.
inline constexpr int kRouteLaunches = 2;

}  // namespace vt::network
