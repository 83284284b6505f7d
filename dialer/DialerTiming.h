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
// to connect: it is given up, so that the next attempt is not held back by it. Never sooner than
// the floor, never later than the cap, and with no dial that connected yet, the cap.
inline constexpr int kDialBoundFactor = 5;
inline constexpr int kDialBoundFloorMs = 3000;
inline constexpr int kDialBoundCapMs = 30000;
// A line that turned slower than the bound says gets it doubled after this many dials in a row
// that were given up.
inline constexpr int kDialBoundGrowsAfter = 2;

}  // namespace vt::dialer
