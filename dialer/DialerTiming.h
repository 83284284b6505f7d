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
// to connect: it is given up, so that the next attempt, a fresh one that reaches a server which
// came back at once, is not held back by it (a dial refused by a dead server lingers for seconds
// in NetworkManager before it fails). Never sooner than the floor, never later than the cap, and
// with no dial that connected yet, the cap.
inline constexpr int kDialBoundFactor = 5;
inline constexpr int kDialBoundFloorMs = 1000;
inline constexpr int kDialBoundCapMs = 30000;
// Once in this long of an outage, one dial has the cap, in case the line turned slower than the
// dials that connected say.
inline constexpr int kDialLongTryEveryMs = 60000;

}  // namespace vt::dialer
