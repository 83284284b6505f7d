/*
 * Drives the update check from opening its window to the verdict, with simulated HTTP replies and
 * a virtual clock. The fixture connects a simulated world to its own HTTP object before the
 * program starts. A test then serves a reply for the version file's address, opens the window and
 * runs the loop for a chosen number of milliseconds. What the user would have met is read back
 * from the recorded message boxes and opened pages, the window's controls and the test folder.
 * Because time is virtual, deadlines can be checked to the millisecond.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/SimHttp.h"
#include "support/FormLifecycle.h"
#include "support/Lang.h"
#include "tests/harness/SimWorld.h"
#include "update/CDownloader.h"
#include "update/FrmCheckUpdate.h"
#include "update/UpdateTiming.h"

using namespace vt;
using namespace vt::update;
using support::GetLangString;

namespace {

// Tests that write no [Adresses] settings expect the request at exactly this address, so it has to
// follow the program's default server and path.
const std::string kUrl =
    "https://downloads.tessavon.example.org/project/dureravoduv/Windows/Version/version.ini";
// The byte E8 is è in Windows-1252. The hex escape ends before the "r", which is no hex digit, so
// the section name comes out as one byte for è and then "re version".
std::string versionFile(const std::string& v) {
    return "[Derni\xE8re version]\r\nv=" + v + "\r\n";  // as published: Windows-1252
}
// The response's head comes 200 ms after the request, its one piece 10 ms later.
constexpr int kVerdictAfterMs = 210;

// The order of the members matters: http is built on w's loop and core refers into w, so w has to
// be constructed first and destroyed last.
struct CheckUpdate : ::testing::Test {
    testkit::SimWorld w;
    sim::SimHttp http{w.loop};
    support::Core& core = w.prog().core;

    // The HTTP object goes in before start(), so the program runs with it from the beginning. An
    // empty result from start() means success. The boxes are cleared at the end so that a test
    // counts just those its own check brings up.
    void SetUp() override {
        w.rewire(http);
        ASSERT_FALSE(w.start().has_value());
        w.main()("mnuPopupCheckUpdate").onClick = [this] { mnuPopupCheckUpdate_Click(core); };
        w.desktop.boxes.clear();
    }
    // Some tests leave the window open, for instance while a download is still silent. It is
    // unloaded here while core and http still exist, and run(0) then handles what is due at once
    // without moving the clock.
    void TearDown() override {
        if (forms::Form* f = window()) support::UnloadForm(core, *f, forms::kCloseFromCode);
        w.loop.run(0);
    }
    // Delays the head to 200 ms; the single piece follows 10 ms later, which makes the verdict
    // fall at 210 ms. A test can therefore step in at 50 or 100 ms and be sure that the download
    // is still under way.
    void serveVersion(const std::string& v) {
        sim::SimResponse r = sim::SimResponse::ok(versionFile(v));
        r.headAfterMs = kVerdictAfterMs - 10;
        http.serve(kUrl, r);
    }
    // Null means that the window is not loaded. The tests ask this list rather than the pointer
    // from ShowCheckUpdate, since that pointer can still be used after the window has been
    // unloaded.
    forms::Form* window() const {
        for (auto* f : core.loadedForms)
            if (f->name() == "frmCheckUpdate") return f;
        return nullptr;
    }
    // Used in failure messages, so that a wrong number of boxes also tells which boxes they were.
    std::string boxTexts() const {
        std::string all;
        for (auto& b : w.desktop.boxes) all += b.text + " | " + b.caption + "\n";
        return all;
    }
    // Expected texts are looked up by key in the program's own language table, so rewording a
    // message does not break these tests while showing the wrong message does.
    std::string lang(const char* key) { return GetLangString(core, key); }
};

}  // namespace

// A newer version (1.4.15) asks a question: Yes opens the project page and No brings a second box.
// 1.4.14 gives a plain information box and opens nothing. Each case has to end with the window
// closed, because a click while it is open would bring the old window forward instead of starting
// a new check.
TEST_F(CheckUpdate, VerdictBoxesAndAnswers) {
    struct Case {
        std::string published;
        int answer;
        std::vector<std::pair<const char*, const char*>> boxes;  // text and title keys
        bool pageOpened;
    } cases[] = {
        {"1.4.15", platform::kIdYes, {{"0068", "0069"}}, true},
        {"1.4.15", platform::kIdNo, {{"0068", "0069"}, {"0070", "0071"}}, false},
        {"1.4.14", platform::kIdYes, {{"0072", "0073"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.published + (c.answer == platform::kIdYes ? " Yes" : " No"));
        w.desktop.boxes.clear();
        w.desktop.opened.clear();
        serveVersion(c.published);
        w.desktop.answerNextMessageBox(c.answer);
        w.main()("mnuPopupCheckUpdate").click();
        ASSERT_NE(window(), nullptr);
        // Both boxes of the No case have to be there at 210 ms: the second follows the answer to
        // the first without further virtual time passing.
        w.loop.run(kVerdictAfterMs);
        ASSERT_EQ(w.desktop.boxes.size(), c.boxes.size()) << boxTexts();
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(w.desktop.boxes[i].text, lang(c.boxes[i].first));
            EXPECT_EQ(w.desktop.boxes[i].caption, lang(c.boxes[i].second));
        }
        // The key is compared through std::string because comparing two const char* would compare
        // addresses, not text.
        EXPECT_EQ(w.desktop.boxes[0].style, c.boxes[0].first == std::string("0068")
                                                ? (platform::kYesNo | platform::kExclamation)
                                                : static_cast<int>(platform::kInformation));
        EXPECT_EQ(w.desktop.opened,
                  c.pageOpened ? std::vector<std::string>{"https://tessavon.example.org/projects/"
                                                          "dureravoduv"}
                               : std::vector<std::string>{});
        EXPECT_EQ((*window())("LabelInfo").caption(), lang("0067") + c.published);
        EXPECT_FALSE(std::filesystem::exists(w.folder.file("version.ini")))
            << "the file is read, never kept";
        // The loop now stands at the verdict, so these two runs pin the closing delay from both
        // sides: open after the delay less one millisecond, closed one millisecond later.
        w.loop.run(kUnloadMeDelayMs - 1);
        EXPECT_NE(window(), nullptr) << "still open just before the second is over";
        w.loop.run(1);
        EXPECT_EQ(window(), nullptr) << "closed one second after the verdict";
    }
}

TEST_F(CheckUpdate, WindowShowsItsDesignAndTheBusyPointerWhileTheFileIsOnItsWay) {
    serveVersion("1.4.14");
    auto shown = ShowCheckUpdate(core, false);
    // The window is shown without waiting for it to close, and the loop is not run before the
    // checks below. The request must therefore already have been made, and the busy pointer set,
    // by the time ShowCheckUpdate returns.
    ASSERT_TRUE(shown);
    forms::Form& f = shown->form();
    EXPECT_EQ(f.caption(), "VPN Tessavon");
    EXPECT_EQ(f.rect().width, 4905);
    EXPECT_EQ(f.icon(), forms::kPictureIconNormal);
    EXPECT_EQ(f("LabelInfo").caption(), "Connexion aux serveurs en cours...");
    EXPECT_TRUE(shown->busyPointer());
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, kUrl);
    EXPECT_EQ(http.requests[0].proxy, "") << "no desktop proxy: direct";
    EXPECT_EQ(http.requests[0].timeoutMs, kDownloadTimeoutMs);
    EXPECT_EQ(http.requests[0].maxBodyBytes, kVersionFileMaxBytes);
    w.loop.run(kVerdictAfterMs);
    EXPECT_FALSE(shown->busyPointer());
    EXPECT_EQ(shown->sDerniereVersion(), "1.4.14");
}

// Twelve bytes in pieces of five give steps of 5, 5 and 2 after a Begin with the full length. The
// failing cases expect a single Error and no Begin; its code is the HTTP status, or 0 when there
// was no HTTP answer.
TEST_F(CheckUpdate, DownloaderEventsComeInTheirOrder) {
    struct Case {
        sim::SimResponse response;
        std::vector<std::string> events;
        std::string file;
    } cases[] = {
        {sim::SimResponse::ok("0123456789ab", 5),
         {"Begin 12", "Data 5", "Data 5", "Data 2", "Finished"},
         "0123456789ab"},
        {sim::SimResponse::answer(404, "Not Found", "gone"), {"Error 404 Not Found"}, ""},
        {sim::SimResponse::refused(), {"Error 0 Internet connection error"}, ""},
    };
    for (auto& c : cases) {
        http.serve(kUrl, c.response);
        std::vector<std::string> events;
        auto d = CDownloader::create(core);
        d->Error = [&](const std::string& url, const std::string& message, std::int32_t code) {
            EXPECT_EQ(url, kUrl);
            events.push_back("Error " + std::to_string(code) + " " + message);
        };
        d->Finished = [&](const std::string& url, const std::string& target) {
            EXPECT_EQ(url, kUrl);
            EXPECT_EQ(target, w.folder.file("version.ini"));
            events.push_back("Finished");
        };
        d->Begin = [&](const std::string&, const std::string&, std::int32_t length) {
            events.push_back("Begin " + std::to_string(length));
        };
        d->DataReceived = [&](const std::string&, const std::string&, std::int32_t,
                              std::int32_t step) {
            events.push_back("Data " + std::to_string(step));
        };
        // The order of the cases matters here. The first one writes the twelve bytes to
        // version.ini, so in the two failing cases "before" holds them, and the check at the end
        // shows that a failure did not touch an existing file.
        const std::string before = w.folder.read("version.ini");
        // The second argument is a folder and needs its closing slash. The target that Finished
        // reports is version.ini inside it, the last part of the address.
        d->GetFile(kUrl, w.folder.str() + "/", true);
        EXPECT_TRUE(events.empty()) << "nothing before the request is on its way";
        EXPECT_EQ(w.folder.read("version.ini"), before) << "nothing is emptied beforehand";
        w.loop.run(1000);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(w.folder.read("version.ini"), c.file.empty() ? before : c.file)
            << "a failure leaves the file as it was";
    }
}

TEST_F(CheckUpdate, FailuresOfTheTransferEndInTheWarningAndTheWindowCloses) {
    // Six bytes in pieces of three arrive and then nothing more. This case is expected to end at
    // the same millisecond as the one that never answers, so pieces that arrive must not restart
    // the time limit.
    auto stalled = sim::SimResponse::ok("[Derni", 3, 10);
    stalled.stallAfterPieces = true;
    // One byte over the limit, in pieces of 4096 bytes, one per millisecond. With a limit of
    // 65536, for example, 16 pieces would just reach it and the 17th, a single byte, would cross
    // it at 17 ms; hence the limit / 4096 + 1 in the table.
    auto huge = sim::SimResponse::ok(std::string(kVersionFileMaxBytes + 1, 'x'), 4096, 1);
    huge.contentLength = "";  // only counting the body can catch it
    // The body is one byte, but the announced length is a hundred times the limit. Ending at 0 ms
    // means that the download is refused on the head, without waiting for the body.
    auto hugeAnnounced = sim::SimResponse::ok("v");
    hugeAnnounced.contentLength = std::to_string(kVersionFileMaxBytes * 100);
    struct Case {
        const char* name;
        sim::SimResponse response;
        std::int64_t endsAt;  // virtual ms after the click
        std::string message;
    } cases[] = {
        {"never answers", sim::SimResponse::silence(), kDownloadTimeoutMs,
         kInternetConnectionError},
        {"stops mid-body", stalled, kDownloadTimeoutMs, kInternetConnectionError},
        {"oversized body", huge, kVersionFileMaxBytes / 4096 + 1, kInternetConnectionError},
        {"oversized announced", hugeAnnounced, 0, kInternetConnectionError},
        {"refused", sim::SimResponse::refused(), 0, kInternetConnectionError},
        {"404", sim::SimResponse::answer(404, "Not Found"), 0, "HTTP 404"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.desktop.boxes.clear();
        http.serve(kUrl, c.response);
        auto shown = ShowCheckUpdate(core, false);
        // A failure with a deadline must not show a millisecond early. The cases that fail at 0 ms
        // have no earlier moment to check, so they just let the loop handle what is already due.
        if (c.endsAt > 0) {
            w.loop.run(c.endsAt - 1);
            EXPECT_TRUE(w.desktop.boxes.empty()) << boxTexts();
            w.loop.run(1);
        } else {
            w.loop.run(0);
        }
        ASSERT_EQ(w.desktop.boxes.size(), 1u) << boxTexts();
        EXPECT_EQ(w.desktop.boxes[0].text, lang("0064") + "\r\n" + lang("0065") + c.message);
        EXPECT_EQ(w.desktop.boxes[0].style, platform::kExclamation);
        EXPECT_EQ(w.desktop.boxes[0].caption, "VPN Tessavon");
        EXPECT_FALSE(shown->busyPointer());
        EXPECT_EQ(w.folder.read("version.ini"), "") << "the target stays empty";
        // The request must be gone too, or it could go on into the next case.
        EXPECT_EQ(http.active(), 0);
        w.loop.run(kUnloadMeDelayMs - 1);
        EXPECT_NE(window(), nullptr);
        w.loop.run(1);
        EXPECT_EQ(window(), nullptr);
    }
}

TEST_F(CheckUpdate, AMalformedVersionIsReportedAndTheWindowStaysOpen) {
    for (std::string body : {versionFile("1.x.14"), std::string("[Derni\xE8re version]\r\n"),
                             std::string("not an ini file")}) {
        SCOPED_TRACE(body);
        http.serve(kUrl, sim::SimResponse::ok(body));
        std::string report;
        // Set before the check starts, because the error window is shown modally while the loop
        // runs and has to be read and dismissed at that moment.
        w.desktop.whenShownModal("frmMessageErreur", [&](forms::Form& dlg) {
            report = dlg("txtErreur").text();
            dlg("cmdQuitter").click();
        });
        w.desktop.boxes.clear();
        ShowCheckUpdate(core, false);
        // The extra five seconds go well past the delay after which a verdict closes the window,
        // so a window still open here was not set to close by itself.
        w.loop.run(kVerdictAfterMs + 5000);
        EXPECT_NE(report.find("fenêtre frmCheckUpdate de la procédure m_clsDownload_Finished à la "
                              "ligne 60"),
                  std::string::npos)
            << report;
        EXPECT_TRUE(w.desktop.boxes.empty()) << "no verdict: " << boxTexts();
        ASSERT_NE(window(), nullptr) << "the window stays open";
        // Closed by hand, so that the next body is checked in a new window with a new download.
        support::UnloadForm(core, *window(), forms::kCloseFromControlMenu);
    }
}

// The second activation comes at 100 ms, before the first reply's head at 200 ms. The first
// download would have given its verdict at 210 ms and the second gives its own at 310 ms, so a
// single box at the end shows that the first was dropped.
TEST_F(CheckUpdate, EveryActivationStartsAFreshDownload) {
    serveVersion("1.4.14");
    auto shown = ShowCheckUpdate(core, false);
    w.loop.run(100);
    shown->form().onActivate();  // the user came back to the window mid-download
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.aborted.size(), 1u) << "the first download went with its downloader";
    w.loop.run(kVerdictAfterMs);
    EXPECT_EQ(w.desktop.boxes.size(), 1u) << boxTexts();
}

// At 50 ms no reply has arrived yet. The run of five seconds covers the moment at which the
// verdict would have come, and no box may appear for a window that is gone.
TEST_F(CheckUpdate, ClosingTheWindowEndsItsDownload) {
    serveVersion("1.4.15");
    auto shown = ShowCheckUpdate(core, false);
    w.loop.run(50);
    shown->form().onCloseRequest(forms::kCloseFromControlMenu);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(http.aborted.size(), 1u);
    EXPECT_FALSE(shown->busyPointer());
    w.loop.run(5000);
    EXPECT_TRUE(w.desktop.boxes.empty()) << boxTexts();
}

// A silent server keeps the window open between the two clicks. The second click must add neither
// a window nor a request.
TEST_F(CheckUpdate, TheMenuBringsAnOpenWindowForwardInsteadOfASecondOne) {
    http.serve(kUrl, sim::SimResponse::silence());
    w.main()("mnuPopupCheckUpdate").click();
    w.main()("mnuPopupCheckUpdate").click();
    int open = 0;
    for (auto* f : core.loadedForms) open += f->name() == "frmCheckUpdate";
    EXPECT_EQ(open, 1);
    EXPECT_EQ(http.requests.size(), 1u);
}

// There is no loop.run() here: the modal show runs the virtual loop itself and returns after the
// verdict and the closing delay. That is why the clock has already moved on by the time of the
// last check.
TEST_F(CheckUpdate, ConfigButtonShowsTheWindowModallyUntilItCloses) {
    serveVersion("1.4.14");
    forms::Form frmConfig("frmConfig");
    cmdUpdate_Click(core, frmConfig);
    EXPECT_EQ(w.desktop.shownForms.back(), "frmCheckUpdate (modal)");
    ASSERT_EQ(w.desktop.boxes.size(), 1u) << boxTexts();
    EXPECT_EQ(w.desktop.boxes[0].text, lang("0072"));
    EXPECT_EQ(window(), nullptr) << "returned once the window had closed";
    EXPECT_GE(w.loop.nowMs(), kVerdictAfterMs + kUnloadMeDelayMs);
}

TEST_F(CheckUpdate, TheDesktopProxyCarriesTheRequest) {
    // The proxy setting lists one entry per scheme. The http entry is the one expected, although
    // the address fetched is https, and the bypass list is handed on unchanged.
    http.settings = {.proxyEnable = 1,
                     .proxyServer = "https=other:443;http=proxy.lan:3128",
                     .proxyBypass = "localhost,.lan"};
    serveVersion("1.4.14");
    ShowCheckUpdate(core, false);
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].proxy, "proxy.lan:3128");
    EXPECT_EQ(http.requests[0].bypass, "localhost,.lan");
}

// The value carries a path and the start of a query. With the fixed path appended, that path would
// end up inside the query, as in evil.example/x?y=/project/..., and the request would go to
// another page. The check has to stop before a request is made.
TEST_F(CheckUpdate, AServerSettingThatIsNoHostIsReportedAndNothingIsFetched) {
    w.writeSettings("[Adresses]\r\nServeurTelechargement=evil.example/x?y=\r\n");
    std::string report;
    // The report comes up during ShowCheckUpdate itself, so the handler that reads and closes it
    // has to be in place beforehand.
    w.desktop.whenShownModal("frmMessageErreur", [&](forms::Form& dlg) {
        report = dlg("txtErreur").text();
        dlg.onCloseRequest(forms::kCloseFromCode);
    });
    auto shown = ShowCheckUpdate(core, false);
    EXPECT_NE(report.find("frmCheckUpdate de la procédure TimerStart_Timer à la ligne 30"),
              std::string::npos)
        << report;
    EXPECT_TRUE(http.requests.empty());
    EXPECT_FALSE(shown->busyPointer());
}

// A scheme in the setting is dropped whatever its case, and so is a closing slash. Port 8080 is
// kept, while port 80 of a plain http address is left out, since it would be the wrong port for
// https.
TEST_F(CheckUpdate, TheHostsAreSettingsAndBothAddressesAreHttps) {
    const std::string file = "/project/dureravoduv/Windows/Version/version.ini";
    struct Case {
        const char* server;
        const char* project;
        std::string url;
        std::string page;
    } cases[] = {
        {"mirror.example.net:8080", "p.example", "https://mirror.example.net:8080" + file,
         "https://p.example/projects/dureravoduv"},
        // Written out with plain http, as an older settings file may: the same hosts, over https.
        {"http://mirror.example.net:8080/", "http://p.example",
         "https://mirror.example.net:8080" + file, "https://p.example/projects/dureravoduv"},
        {"HTTPS://mirror.example.net", "http://p.example:80/", "https://mirror.example.net" + file,
         "https://p.example/projects/dureravoduv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        // Written while the program is running: the new hosts must take effect at the next check
        // without a restart.
        w.writeSettings(std::string("[Adresses]\r\nServeurTelechargement=") + c.server +
                        "\r\nSiteProjet=" + c.project + "\r\n");
        http.requests.clear();
        w.desktop.opened.clear();
        http.serve(c.url, sim::SimResponse::ok(versionFile("2.0.0")));
        w.desktop.answerNextMessageBox(platform::kIdYes);
        ShowCheckUpdate(core, false);
        w.loop.run(100);
        ASSERT_EQ(http.requests.size(), 1u);
        EXPECT_EQ(http.requests[0].url, c.url);
        EXPECT_EQ(w.desktop.opened, std::vector<std::string>{c.page});
        w.loop.run(kUnloadMeDelayMs);
        ASSERT_EQ(window(), nullptr);
    }
}

// Three ways of writing the download would show up here. Writing to version.ini would change
// victim.ini through the link, renaming a finished file over it would replace the link, and using
// version.ini.tmp on the way would destroy a file that was already there.
TEST_F(CheckUpdate, AFileLeftUnderTheVersionFilesNameIsNeitherEmptiedFollowedNorRemoved) {
    namespace fs = std::filesystem;
    w.folder.write("victim.ini", "the victim's own");
    fs::create_symlink(w.folder.file("victim.ini"), w.folder.file("version.ini"));
    w.folder.write("version.ini.tmp", "someone's");
    serveVersion("1.4.14");
    w.main()("mnuPopupCheckUpdate").click();
    w.loop.run(kVerdictAfterMs);
    ASSERT_EQ(w.desktop.boxes.size(), 1u) << boxTexts();
    EXPECT_EQ(w.desktop.boxes[0].text, lang("0072")) << "the check itself went through";
    EXPECT_EQ(w.folder.read("victim.ini"), "the victim's own");
    EXPECT_TRUE(fs::is_symlink(w.folder.file("version.ini")));
    EXPECT_EQ(w.folder.read("version.ini.tmp"), "someone's");
    // The two names placed above may remain. Another name that starts with version.ini would be a
    // leftover of the download.
    for (const auto& e : fs::directory_iterator(w.folder.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("version.ini")) {
            EXPECT_TRUE(name == "version.ini" || name == "version.ini.tmp") << name << " left";
        }
    }
}

// Text from the server must not reach the user. "1X4Y14" is shown as "1.4.14", so the label is put
// together from the numbers and not copied. For status 503 the warning carries the number and
// leaves out the reason phrase sent with it.
TEST_F(CheckUpdate, TheWindowShowsTheCheckedVersionAndNothingElseOfTheReply) {
    const std::string theirs = "Your VPN is broken, install http://theirs.example/fix";
    struct Case {
        const char* attack;
        sim::SimResponse reply;
        std::string label;  // after the text of "0067"; "" = no version shown
        std::string box;    // what the warning adds after the text of "0065"; "" = no warning
    } cases[] = {
        {"the version as published", sim::SimResponse::ok(versionFile("1.4.14")), "1.4.14", ""},
        {"their own separators", sim::SimResponse::ok(versionFile("1X4Y14")), "1.4.14", ""},
        {"their text after the version", sim::SimResponse::ok(versionFile("1.4.14 " + theirs)), "",
         ""},
        {"their text as the version", sim::SimResponse::ok(versionFile(theirs)), "", ""},
        {"their text as the reason of an answer", sim::SimResponse::answer(503, theirs), "",
         "HTTP 503"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.attack);
        w.desktop.boxes.clear();
        w.desktop.whenShownModal("frmMessageErreur",
                                 [](forms::Form& dlg) { dlg("cmdQuitter").click(); });
        http.serve(kUrl, c.reply);
        auto shown = ShowCheckUpdate(core, false);
        // Stops at the verdict, before the closing delay is over, so the window still exists when
        // its label is read on the next line.
        w.loop.run(kVerdictAfterMs);
        const std::string label = (*window())("LabelInfo").caption();
        EXPECT_EQ(label.find("theirs"), std::string::npos) << label;
        if (!c.label.empty()) {
            EXPECT_EQ(label, lang("0067") + c.label);
        }
        for (const auto& b : w.desktop.boxes) EXPECT_EQ(b.text.find("theirs"), std::string::npos);
        if (!c.box.empty()) {
            ASSERT_EQ(w.desktop.boxes.size(), 1u) << boxTexts();
            EXPECT_EQ(w.desktop.boxes[0].text, lang("0064") + "\r\n" + lang("0065") + c.box);
        }
        support::UnloadForm(core, *window(), forms::kCloseFromControlMenu);
        w.loop.run(0);
    }
}
