// How long the screenshot program gives the X server, the compositor and the program's windows.
#pragma once

namespace vt::screens {

// Long enough for the server to map a window, Qt to paint it and the compositor to repaint it.
inline constexpr int kSettleMs = 500;
// How often a blocking dialog or menu is looked for once the program has opened it.
inline constexpr int kShownPollMs = 20;
// A dialog that never shows must not hang the script: the run fails after this.
inline constexpr int kGiveUpMs = 20000;
// The whole run takes some seconds; past this something hangs, and the run fails.
inline constexpr int kRunLimitMs = 120000;
// Virtual time the simulated computer runs between two of the user's actions.
inline constexpr int kUserPauseMs = 1000;
// Upper bound of those pauses while the connection comes up (a start takes a few dials at most).
inline constexpr int kMaxPausesToConnect = 100;

}  // namespace vt::screens
