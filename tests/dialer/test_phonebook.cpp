/*
 * Checks the phone book side of the dialer: how entries become rows of the network list, how a row
 * leads back to its own connection, and how handles are queried and hung up. Tests that need the
 * main window's list or a full dial start the program; the others build the world unstarted and
 * use its core alone. The simulated service supplies entries and connections, and its logs show
 * what was really asked of it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dialer/CMultithreadingRasdial.h"
#include "dialer/modRasFunction.h"
#include "supervisor/Settings.h"
#include "tests/dialer/DialWorld.h"

using namespace vt;
using namespace vt::dialer;
using sim::SimRemoteAccess;
using testkit::DialWorld;

TEST(RemplirListeReseaux, FillsTheSortedListWithEveryNameWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> phoneBook;
        std::vector<std::string> shown;
    };
    std::vector<std::string> many;
    // The numbers run from 1000 to 1299, all four digits long, so alphabetical order equals the
    // order of creation and the same vector serves as input and as expected result.
    for (int i = 0; i < 300; ++i) many.push_back("vpn " + std::to_string(1000 + i));
    const Case cases[] = {
        {"empty phone book", {}, {}},
        {"one entry", {"Bureau"}, {"Bureau"}},
        {"sorted without regard to case", {"zeta", "Beta", "alpha"}, {"alpha", "Beta", "zeta"}},
        {"names with separators, quotes, spaces and accents",
         {"Büro VPN", "Alpha; beta", "\"quoted\" vpn", "l'été", "beta"},
         {"\"quoted\" vpn", "Alpha; beta", "beta", "Büro VPN", "l'été"}},
        {"more than 256 entries", many, many},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialWorld w;
        for (const auto& n : c.phoneBook) w.ras.addEntry(n);
        auto& list = w.main()("listConnexionsReseaux");
        // A row from before the call, which must be gone afterwards even when the phone book is
        // empty.
        list.addItem("stale");
        // The program's start may already have listed the entries, so only the difference counts:
        // one listing per fill.
        const int listings = w.ras.listings();
        RemplirListeReseaux(w.core(), w.dialer, w.main()("listConnexionsReseaux"));
        EXPECT_EQ(list.items(), c.shown);
        EXPECT_EQ(w.ras.listings(), listings + 1);
    }
}

TEST(RemplirListeReseaux, EachConnectionOfANameHasItsRowAndEachRowDialsItsOwn) {
    using Rows = std::vector<std::pair<std::string, std::string>>;  // row, identity dialled
    // The entry with the remembered identity gets the plain name wherever it is listed, and others
    // of that name get a number. A number already taken by a real entry is skipped: with "Bureau"
    // twice and a real "Bureau (2)", the second "Bureau" becomes "Bureau (3)". With nothing
    // remembered, the first one listed keeps the plain name.
    struct Case {
        const char* attack;
        std::vector<platform::PhoneEntry> book;
        std::string remembered;
        Rows rows;  // in the list's order
    } cases[] = {
        {"another connection of our name, listed before ours",
         {{"Bureau", "theirs"}, {"Bureau", "ours"}},
         "ours",
         {{"Bureau", "ours"}, {"Bureau (2)", "theirs"}}},
        {"another connection of our name, listed after ours",
         {{"Bureau", "ours"}, {"Bureau", "theirs"}},
         "ours",
         {{"Bureau", "ours"}, {"Bureau (2)", "theirs"}}},
        {"nothing remembered yet, and a name that looks like a number of ours",
         {{"Bureau", "a"}, {"Bureau", "b"}, {"Bureau (2)", "c"}},
         "",
         {{"Bureau", "a"}, {"Bureau (2)", "c"}, {"Bureau (3)", "b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        DialWorld w;
        for (const auto& e : c.book) w.ras.addEntry(e.name, e.uuid);
        auto& list = w.main()("listConnexionsReseaux");
        RemplirListeReseaux(w.core(), w.dialer, list, c.remembered);
        std::vector<std::string> shown;
        for (const auto& [row, uuid] : c.rows) shown.push_back(row);
        ASSERT_EQ(list.items(), shown);
        // Every row is dialled, because the right labels alone would not show that each leads to
        // its own connection.
        for (const auto& [row, uuid] : c.rows) {
            const auto h =
                AutoDialThreaded(w.core(), w.dialer, row, supervisor::dialWindow(w.prog()));
            ASSERT_NE(h, 0u) << row;
            EXPECT_EQ(w.ras.dials().back().uuid, uuid) << row;
            EXPECT_EQ(supervisor::readSetting(w.core(), supervisor::kKeyEntryUuid), uuid)
                << "remembered by its identity";
            // The name stored is the entry's own, so dialling the row "Bureau (2)" of a second
            // "Bureau" stores "Bureau" without the number.
            const auto entry = std::find_if(c.book.begin(), c.book.end(),
                                            [&](const auto& e) { return e.uuid == uuid; });
            EXPECT_EQ(supervisor::readSetting(w.core(), supervisor::kKeyEntryName), entry->name)
                << "and by its name";
            // A connection left up would be taken over by the next row's call, which would then
            // not dial at all.
            HangUpRasConn(w.core(), h);
        }
    }
}

TEST(RemplirListeReseaux, ServiceNotAnsweringGivesAnEmptyList) {
    DialWorld w;
    w.ras.addEntry("Bureau");
    // The entry exists, so the empty list can only come from the service not answering.
    w.ras.serviceDown(true);
    RemplirListeReseaux(w.core(), w.dialer, w.main()("listConnexionsReseaux"));
    EXPECT_TRUE(w.main()("listConnexionsReseaux").items().empty());
    EXPECT_TRUE(w.core().report.sErreur.empty()) << "an empty phone book is no failure";
}

TEST(ListRasEntries, LetsPendingEventsRunOnce) {
    DialWorld w(false);
    bool ran = false;
    // Posted work runs only when the loop is let through, so the flag shows that the listing
    // itself does this.
    w.loop.post([&] { ran = true; });
    ListRasEntries(w.core());
    EXPECT_TRUE(ran);
}

TEST(GetFirstRasConn, GivesTheOnlyConnectionAndNoneForTwo) {
    DialWorld w(false);
    auto& core = w.core();
    EXPECT_EQ(GetFirstRasConn(core), 0u);
    const auto a = w.ras.connectionAlreadyUp("Bureau");
    EXPECT_EQ(GetFirstRasConn(core), a);
    w.ras.connectionAlreadyUp("Maison");
    EXPECT_EQ(GetFirstRasConn(core), 0u);
    // Two connections give handle 0, and asking for the state of 0 gives 0 again, so the calls can
    // be chained without a test between them.
    EXPECT_EQ(GetRasConnectState(core, GetFirstRasConn(core)), 0u);
}

TEST(GetRasConnectState, ReadsConnectedIntermediateAndGone) {
    DialWorld w(false);
    auto& core = w.core();
    w.ras.addEntry("Bureau");
    const auto up = w.ras.connectionAlreadyUp("Bureau");
    // The loop is not run after this, so the dial stays unfinished and its connection keeps the
    // intermediate state.
    w.ras.dial("Bureau", [](platform::DialOutcome) {});
    // Taken before the next connection is added, while the dialling one is still the last in the
    // list.
    const auto dialling = w.ras.activeConnections().back();
    const auto gone = w.ras.connectionAlreadyUp("Maison");
    w.ras.connectionDrops(gone);
    struct Case {
        const char* name;
        std::uint32_t handle;
        std::uint32_t state;
    };
    for (Case c :
         {Case{"no handle", 0, 0}, Case{"connected", up, platform::kRasConnected},
          Case{"dialling", dialling, SimRemoteAccess::kStateDialling}, Case{"gone", gone, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetRasConnectState(core, c.handle), c.state);
    }
}

TEST(HangUpRasConn, TrueOnlyWhenTheServiceTookItAndLetsEventsRun) {
    DialWorld w(false);
    auto& core = w.core();
    const auto h = w.ras.connectionAlreadyUp("Bureau");
    bool ran = false;
    w.loop.post([&] { ran = true; });
    EXPECT_TRUE(HangUpRasConn(core, h));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(HangUpRasConn(core, 0));
    // The handle was valid a moment ago, but a second hang-up finds nothing to release and reports
    // false.
    EXPECT_FALSE(HangUpRasConn(core, h)) << "already released";
    EXPECT_TRUE(w.ras.activeConnections().empty());
}

TEST(GetHandleVpn, ZeroAtStartThenTheDialledHandleKeptAfterItsHangUp) {
    DialWorld w;
    w.ras.addEntry("Bureau");
    EXPECT_EQ(GetHandleVpn(w.dialer), 0u);
    const auto h = AutoDialThreaded(w.core(), w.dialer, "Bureau", supervisor::dialWindow(w.prog()));
    EXPECT_EQ(GetHandleVpn(w.dialer), h);
    HangUpRasConn(w.core(), h);
    // Hanging up does not clear the kept handle, so whether the VPN is up has to be read from the
    // connection's state.
    EXPECT_EQ(GetHandleVpn(w.dialer), h);
    EXPECT_EQ(GetRasConnectState(w.core(), GetHandleVpn(w.dialer)), 0u);
}

TEST(RasdialErrorMessage, NamesTheStepOrNone) {
    EXPECT_EQ(RasdialErrorMessage(7, "Out of memory", 50),
              "Error 7 (Out of memory) line 50 in RasDialThreaded of CMultithreadingRasdial");
    // A line of 0 means that no step is known and is written as "(none)"; a negative error number
    // keeps its sign.
    EXPECT_EQ(RasdialErrorMessage(-2147024891, "Access is denied", 0),
              "Error -2147024891 (Access is denied) line (none) in RasDialThreaded of "
              "CMultithreadingRasdial");
}

TEST(SimRemoteAccess, ReportsADialOnlyAfterItsVirtualDelayThroughThePostedQueue) {
    DialWorld w(false);
    w.ras.addEntry("Bureau");
    w.ras.dialTakes(2500);
    std::optional<platform::DialOutcome> got;
    w.ras.dial("Bureau", [&](platform::DialOutcome o) { got = o; });
    // One millisecond short of the delay: 2499 of 2500 have passed, so nothing is reported yet,
    // and the next run of 1 reaches it exactly.
    w.loop.run(2499);
    EXPECT_FALSE(got.has_value());
    EXPECT_TRUE(w.ras.dialInProgress());
    w.loop.run(1);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->returnCode, 0);
    // The reported handle is already connected when the callback has run.
    EXPECT_EQ(w.ras.connected(), std::vector<std::uint32_t>{got->handle});
}
