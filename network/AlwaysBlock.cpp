/*
 * Brings the standing internet block in line with the settings and supplies the texts shown about
 * it. One test of the settings decides whether the block is wanted, both when it is set or lifted
 * and when a text is chosen.
 */
#include "network/AlwaysBlock.h"

#include "network/ExclusiveRoute.h"
#include "platform/RouteSwitch.h"
#include "support/IniFiles.h"
#include "support/Lang.h"

namespace vt::network {

namespace {

constexpr const char* kLogStandingFound = " blocage permanent d'internet trouvé : maintenu";
constexpr const char* kLogStandingLifted = " blocage permanent d'internet trouvé : supprimé";
constexpr const char* kLogStandingMade = " blocage permanent d'internet mis en place";
constexpr const char* kLogStandingRemoved = " blocage permanent d'internet supprimé";
constexpr const char* kLogStandingRefused = " blocage permanent d'internet refusé : ";

}  // namespace

bool AlwaysBlockWanted(const support::Settings& s) {
    return s.bToujoursBloquer && BlockingWanted(s);
}

bool KeepAlwaysBlock(support::Core& core, bool atStart) {
    const bool wanted = AlwaysBlockWanted(core.settings);
    platform::RouteSwitch& routes = core.platform.routes;
    std::optional<bool> there;
    platform::LaunchResult done;
    try {
        there = routes.blockAlwaysInPlace();
        // Nothing known of it and nothing wanted: a system that cannot be asked is left alone.
        if (!wanted && !there.value_or(false)) return false;
        // Sent even when the block already stands as wanted; the log below compares against the
        // state read before this call.
        done = routes.keepBlockAlways(wanted);
    } catch (const std::exception&) {
        // A throw from either call ends as false with no log line.
        return false;
    }
    if (core.settings.bLog) {
        // Stays empty when a later call finds the wanted block already there and succeeds. An
        // unknown state counts as absent, so success then logs as made.
        std::string line;
        if (!done)
            line = kLogStandingRefused + done.description;
        else if (atStart && there.value_or(false))
            line = wanted ? kLogStandingFound : kLogStandingLifted;
        else if (wanted != there.value_or(false))
            line = wanted ? kLogStandingMade : kLogStandingRemoved;
        if (!line.empty()) support::WriteLog(core, support::kLogDisconnections, line);
    }
    // A successful lift also gives false.
    return wanted && done;
}

std::string AlwaysBlockShown(support::Core& core, bool stands) {
    // The caller's stands wins over the settings.
    if (stands) return support::GetLangString(core, "0097");
    return AlwaysBlockWanted(core.settings) ? support::GetLangString(core, "0099") : "";
}

std::string AlwaysBlockQuitNotice(support::Core& core) {
    if (!AlwaysBlockWanted(core.settings)) return "";
    return support::GetLangString(core, "0098");
}

}  // namespace vt::network
