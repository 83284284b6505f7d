// Timing of the dialer.
#pragma once

namespace vt::dialer {

// The wait for the dial worker lets events run in slices this long: the wait ends at most one
// slice after the worker's report, too short to notice, long enough not to spin the processor.
inline constexpr int kDialWaitSliceMs = 10;
// While the worker dials, the wait wakes this often to see whether the dial is past its bound; the
// worker's report itself ends the wait at once.
inline constexpr int kDialBoundCheckMs = 250;
// A dial that takes this many times longer than the slowest one that ever connected is not going
// to connect (a server gone without a word, which NetworkManager waits a minute for): it is given
// up, so that the next attempt is not held back by it. Never sooner than the floor: a dial given
// up while NetworkManager's VPN plugin is still starting was seen to make the next connection fail
// seconds after it came up, and a server that refuses is failed by NetworkManager itself within a
// few seconds. Never later than the cap; with no dial that connected yet, the cap.
inline constexpr int kDialBoundFactor = 10;
inline constexpr int kDialBoundFloorMs = 10000;
inline constexpr int kDialBoundCapMs = 30000;

}  // namespace vt::dialer
