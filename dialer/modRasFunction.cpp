#include "dialer/modRasFunction.h"

#include <algorithm>

#include "dialer/CMultithreadingRasdial.h"
#include "dialer/DialerTiming.h"
#include "forms/Form.h"
#include "platform/RemoteAccess.h"
#include "support/ErrorReport.h"

namespace vt::dialer {

using support::Core;
using support::Step;

namespace {

// A failure that leaves the wait must not leave the program believing a dial still runs: Quit,
// Config. and About would then be refused for the rest of the run.
void endDialAfterFailure(Core& core, const DialWindow& window) {
    window.enableTeardown(true);
    core.state.bRasdialEnCours = false;
}

}  // namespace

std::vector<std::string> ListRasEntries(Core& core) {
    std::vector<std::string> names;
    names = core.platform.ras.entries();
    core.platform.loop.processEvents();
    return names;
}

std::uint32_t GetFirstRasConn(Core& core) {
    const auto handles = core.platform.ras.activeConnections();
    return handles.size() == 1 ? handles.front() : 0;
}

std::uint32_t GetRasConnectState(Core& core, std::uint32_t handle) {
    return core.platform.ras.connectState(handle);
}

bool HangUpRasConn(Core& core, std::uint32_t handle) {
    const std::int32_t code = core.platform.ras.hangUp(handle);
    core.platform.loop.processEvents();
    return code == 0;
}

std::uint32_t GetHandleVpn(const DialerState& dialer) {
    return dialer.hRasConnVpn;
}

std::int64_t DialBoundMs(const DialerState& dialer, std::int64_t nowMs) {
    if (dialer.dureesConnexion.empty()) return kDialBoundCapMs;
    // Once dials have been given up for minutes in a row, one now and then has all the time a dial
    // may take, in case the line turned slower than its dials that connected say.
    if (dialer.nPremierAbandonMs >= 0 && nowMs - dialer.nPremierAbandonMs >= kDialLongTryAfterMs &&
        nowMs - dialer.nDernierEssaiLongMs >= kDialLongTryEveryMs)
        return kDialLongTryMs;
    auto d = dialer.dureesConnexion;
    // The lower middle, so that two dials, one of which waited through an outage, say the other.
    const std::size_t mid = (d.size() - 1) / 2;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(mid), d.end());
    const auto typical = d[mid];
    return std::clamp<std::int64_t>(kDialBoundFactor * typical, kDialBoundFloorMs, kDialBoundCapMs);
}

std::uint32_t AutoDialThreaded(Core& core, DialerState& dialer, const std::string& entryName,
                               const DialWindow& window) {
    std::uint32_t result = 0;
    support::Guarded(
        core, window.form, "AutoDialThreaded", {support::Variant::MainWindow, false},
        [&](Step& step) {
            // Once the main window is closing nobody would watch the connection.
            if (core.state.bFermeture) return;
            step(10);
            dialer.connEntry = {entryName, ""};
            for (const auto& [text, entry] : dialer.phoneRows)
                if (text == entryName) dialer.connEntry = entry;
            dialer.sConnName = dialer.connEntry.name;
            step(20);
            if (GetRasConnectState(core, GetFirstRasConn(core)) == platform::kRasConnected) {
                dialer.hRasConnVpn = GetFirstRasConn(core);
                result = dialer.hRasConnVpn;
                return;
            }
            step(30);
            // A call made from an event handled during an earlier wait must not start a second
            // worker; it answers from what the last report said.
            if (!core.state.bRasdialEnCours) {
                core.state.bRasdialEnCours = true;
                try {
                    step(40);
                    window.enableTeardown(false);
                    step(50);
                    dialer.bRasdialTermine = false;
                    step(60);
                    CreateThreadPourRasdial(core, dialer, window.form);
                    step(70);
                    auto& loop = core.platform.loop;
                    const std::int64_t start = loop.nowMs();
                    const std::int64_t bound = DialBoundMs(dialer, start);
                    if (bound >= kDialLongTryMs) dialer.nDernierEssaiLongMs = start;
                    bool cancelled = false;
                    while (!dialer.bRasdialTermine) {
                        // The worker's report ends the wait at once: until the bound there is
                        // nothing else to look at.
                        const std::int64_t left = start + bound - loop.nowMs();
                        loop.waitWithEventsUntil(
                            cancelled || left <= 0 ? kDialBoundCheckMs : static_cast<int>(left),
                            [&] { return dialer.bRasdialTermine; });
                        if (!dialer.bRasdialTermine && !cancelled &&
                            loop.nowMs() - start >= bound) {
                            cancelled = true;
                            core.platform.ras.cancelDial();
                        }
                    }
                    dialer.bDernierAbandonne = cancelled && dialer.lRasdialReturnCode != 0;
                    if (dialer.lRasdialReturnCode == 0) {
                        // A dial that followed dials given up may have waited for the server
                        // through the rest of the outage: it says nothing of the line, and taken
                        // for a typical one it would lengthen every outage after. The longer try
                        // counts all the same, since it is how a line turned slow is learnt; the
                        // middle one of the last few keeps a stray one from setting the bound.
                        if (dialer.nPremierAbandonMs < 0 || bound >= kDialLongTryMs) {
                            auto& d = dialer.dureesConnexion;
                            d.push_back(loop.nowMs() - start);
                            if (d.size() > kDialDurationsKept) d.erase(d.begin());
                        }
                        dialer.nPremierAbandonMs = -1;
                    } else if (cancelled && dialer.nPremierAbandonMs < 0) {
                        dialer.nPremierAbandonMs = start;
                    }
                    step(80);
                    window.enableTeardown(true);
                } catch (...) {
                    endDialAfterFailure(core, window);
                    throw;
                }
                core.state.bRasdialEnCours = false;
            }
            step(90);
            if (dialer.lRasdialReturnCode != 0) {
                // A failed dial may still hold a half-made connection.
                if (dialer.hRasConnDial != 0 && HangUpRasConn(core, dialer.hRasConnDial))
                    dialer.bDemiConnexionRaccrochee = true;
                result = 0;
                return;
            }
            step(100);
            dialer.hRasConnVpn = dialer.hRasConnDial;
            result = dialer.hRasConnDial;
            if (window.connected) window.connected(dialer.connEntry);
        });
    return result;
}

std::vector<std::string> rowTexts(const std::vector<platform::PhoneEntry>& book,
                                  const std::string& rememberedUuid) {
    std::vector<std::string> texts(book.size());
    auto taken = [&](const std::string& t) {
        return std::find(texts.begin(), texts.end(), t) != texts.end() ||
               std::any_of(book.begin(), book.end(), [&](const auto& e) { return e.name == t; });
    };
    for (std::size_t i = 0; i < book.size(); ++i) {
        if (!texts[i].empty()) continue;
        std::vector<std::size_t> same;
        for (std::size_t j = i; j < book.size(); ++j)
            if (book[j].name == book[i].name) same.push_back(j);
        // The name alone for the entry remembered, else for the first of the name.
        std::size_t plain = same.front();
        for (std::size_t j : same)
            if (!rememberedUuid.empty() && book[j].uuid == rememberedUuid) plain = j;
        texts[plain] = book[plain].name;
        int n = 2;
        for (std::size_t j : same) {
            if (j == plain) continue;
            std::string t;
            do t = book[j].name + " (" + std::to_string(n++) + ")";
            while (taken(t));
            texts[j] = t;
        }
    }
    return texts;
}

void RemplirListeReseaux(Core& core, DialerState& dialer, forms::Control& list,
                         const std::string& rememberedUuid) {
    support::Guarded(core, list.form(), "RemplirListeReseaux",
                     {support::Variant::MainWindow, false}, [&](Step& step) {
                         step(10);
                         list.clearItems();
                         dialer.phoneRows.clear();
                         step(20);
                         const auto book = core.platform.ras.phoneBook();
                         core.platform.loop.processEvents();
                         step(30);
                         const auto texts = rowTexts(book, rememberedUuid);
                         for (std::size_t i = 0; i < book.size(); ++i) {
                             dialer.phoneRows.emplace_back(texts[i], book[i]);
                             list.addItem(texts[i]);
                         }
                     });
}

}  // namespace vt::dialer
