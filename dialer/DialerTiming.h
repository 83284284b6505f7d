// Timing of the dialer.
#pragma once

#include <cstddef>

namespace vt::dialer {

// Once a dial was given up, the wait for the worker's report wakes this often; before, it wakes
// at the bound. The report itself ends the wait at once.
inline constexpr int kDialBoundCheckMs = 250;
// A dial that takes this many times longer than the middle one of the last that connected is not
// going to connect soon: it is given up, so that a fresh one reaches a server that came back at
// once instead of waiting for the next of the old one's handshake retries, which come further and
// further apart. Never sooner than the floor (NetworkManager's VPN plugin takes a moment to start,
// a refusing server is failed by it within seconds anyway), never later than the cap; with no dial
// that connected yet, the cap.
inline constexpr int kDialBoundFactor = 10;
inline constexpr int kDialBoundFloorMs = 3000;
inline constexpr int kDialBoundCapMs = 30000;
inline constexpr std::size_t kDialDurationsKept = 8;
// After this long of dials given up in a row, one dial a minute has longer, in case the line
// turned slower than its dials that connected say. Not the cap: a handshake is resent further
// and further apart (OpenVPN's last gap within 15 s is about 8 s), and a server back while a long
// dial waits for its next resend would wait that long.
inline constexpr int kDialLongTryAfterMs = 5 * 60 * 1000;
inline constexpr int kDialLongTryEveryMs = 60 * 1000;
inline constexpr int kDialLongTryMs = 15000;

}  // namespace vt::dialer
