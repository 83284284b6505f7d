// Timing of the dialer.
#pragma once

namespace vt::dialer {

// The wait for the dial worker lets events run in slices this long: the wait ends at most one
// slice after the worker's report, too short to notice, long enough not to spin the processor.
inline constexpr int kDialWaitSliceMs = 10;

}  // namespace vt::dialer
