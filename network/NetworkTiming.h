// Timing and limits of the link probes and the route switch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::network {

// An echo of a healthy link comes back in a few milliseconds; three of them must fit in one
// 500 ms tick of the link monitor.
inline constexpr int kPingTimeoutMs = 200;
// While echoes sent together are awaited, events run in slices this short: an answer is seen a
// few milliseconds after it came, at the cost of a wake-up per slice.
inline constexpr int kEchoPollMs = 5;
// The highest time to live, so that no hop on the way can make the echo expire.
inline constexpr int kPingTtl = 255;
// The size of the echo data the link probe has always sent.
inline constexpr std::size_t kPingDataSize = 32;
inline constexpr char kPingDataByte = 'A';
// Host names longer than the lookup's buffer are refused outright.
inline constexpr std::size_t kMaxHostNameChars = 64;
// The candidate counter is 8 bits wide; a computer with more addresses gets no list at all.
inline constexpr std::size_t kMaxAddressCandidates = 255;
// The route timer ticks every second; the route is deleted again once an hour.
inline constexpr std::int32_t kReDelRouteTicks = 3600;
// Each route command is started twice, one right after the other, in case the first is lost.
inline constexpr int kRouteLaunches = 2;

}  // namespace vt::network
