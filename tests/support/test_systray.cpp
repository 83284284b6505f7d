/*
 * Drives the tray functions against a simulated tray and checks both sides of them: the record
 * kept in the core between calls, and the operations the tray received in order. The record
 * carries fields over from one call to the next, so the order of the calls inside a test matters.
 * The texts checked here also cover the conversion and the length limits of the fields.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/Systray.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using namespace vt::support;

TEST(Systray, RecordFieldsPersistBetweenOperations) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    auto& m = w.main();
    const auto& r = core.systray.record;
    m.setIcon(forms::kPictureIconNormal);
    AddTrayIcon(core, m, "  VPN Tessavon\r\nDémarrage  ");
    EXPECT_EQ(r.szTip, "VPN Tessavon\r\nDémarrage");
    // In the shell's icon record, 7 is message 1, icon 2 and tip 4. The balloon's 19 further down
    // is 16, 2 and 1, without the tip bit.
    EXPECT_EQ(r.uFlags, 7u);
    EXPECT_EQ(r.uCallbackMessage, 512u);
    EXPECT_EQ(w.tray.taskbarHidden, 1);

    ShowTrayBalloon(core, m, "VPN Tessavon", "VPN déconnecté");
    EXPECT_EQ(r.uFlags, 19u);
    EXPECT_EQ(r.szTip, "VPN Tessavon\r\nDémarrage") << "a balloon keeps the tooltip it found";
    EXPECT_EQ(r.szInfo, "VPN Tessavon") << "second argument is the body";
    EXPECT_EQ(r.szInfoTitle, "VPN déconnecté") << "third argument is the title";

    m.setIcon(forms::kPictureIconDisconnected);
    SetTrayTip(core, m, "VPN Tessavon\r\nReconnexion");
    EXPECT_EQ(r.hIcon, forms::kPictureIconDisconnected) << "the window's icon at that moment";
    EXPECT_EQ(r.szInfoTitle, "VPN déconnecté") << "fields a tip does not name stay";
    EXPECT_EQ(r.uFlags, 7u);

    // What the tray was asked, in order.
    using Op = sim::SimTray::Op;
    const auto& sent = w.tray.sent;
    // ShowTrayBalloon accounts for two of the four, since it clears the previous balloon before
    // showing its own.
    ASSERT_EQ(sent.size(), 4u);  // add, clear, balloon, tip
    EXPECT_EQ(sent[0].op, Op::Add);
    EXPECT_EQ(sent[0].picture, forms::kPictureIconNormal);
    EXPECT_EQ(sent[0].tip, "VPN Tessavon\r\nDémarrage");
    EXPECT_EQ(sent[1].op, Op::ClearBalloon);
    EXPECT_EQ(sent[2].op, Op::Balloon);
    EXPECT_EQ(sent[2].title, "VPN déconnecté");
    EXPECT_EQ(sent[2].text, "VPN Tessavon");
    EXPECT_EQ(sent[3].op, Op::Update);
    EXPECT_EQ(sent[3].picture, forms::kPictureIconDisconnected);
    EXPECT_EQ(sent[3].tip, "VPN Tessavon\r\nReconnexion");

    RemoveTrayIcon(core, m);
    EXPECT_EQ(w.tray.sent.back().op, Op::Remove);
    EXPECT_FALSE(w.tray.present);
}

TEST(Systray, ABalloonCarriesTheWindowsIconOnlyWhenItChanged) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    auto& m = w.main();
    using Op = sim::SimTray::Op;
    m.setIcon(forms::kPictureIconNormal);
    AddTrayIcon(core, m, "VPN Tessavon");
    ClearTrayBalloon(core, m);
    ASSERT_EQ(w.tray.sent.size(), 2u);
    EXPECT_EQ(w.tray.sent.back().op, Op::ClearBalloon);

    // The drop: the window turns disconnected, then the balloon says so.
    m.setIcon(forms::kPictureIconDisconnected);
    ShowTrayBalloon(core, m, "VPN Tessavon", "VPN déconnecté");
    // Two operations came before; the changed icon adds an Update in front of the usual clear and
    // balloon, which makes five.
    ASSERT_EQ(w.tray.sent.size(), 5u);  // clear with the new icon, then the balloon
    EXPECT_EQ(w.tray.sent[2].op, Op::Update);
    EXPECT_EQ(w.tray.sent[2].picture, forms::kPictureIconDisconnected);
    EXPECT_EQ(w.tray.sent[2].tip, "VPN Tessavon") << "the tooltip it had";
    EXPECT_EQ(w.tray.sent[3].op, Op::ClearBalloon);
    EXPECT_EQ(w.tray.sent[4].op, Op::Balloon);
}

TEST(Systray, ActivationsReachTheWindowAsItsCallbackMessageWhileARunOwnsTheIcon) {
    testkit::SimWorld w;
    auto& m = w.main();
    // Declared outside the block because the callback holds it by reference and it is read again
    // after the inner core is gone.
    std::vector<int> got;
    {
        // A second core on the same platform; its destruction at the closing brace is what the
        // last activation tests.
        support::Core core(*w.platform, w.folder.str());
        SetTrayCallback(core, m, [&](const forms::MouseArgs& a) { got.push_back(a.x); });
        AddTrayIcon(core, m, "VPN Tessavon");
        for (auto a : {platform::TrayActivation::Click, platform::TrayActivation::DoubleClick,
                       platform::TrayActivation::ContextMenu})
            w.tray.activate(a);
        // The activations arrive as Windows mouse messages in the x argument: left button down,
        // left double click, right button down.
        EXPECT_EQ(got, (std::vector<int>{513, 515, 516}));
    }
    // The run is over while the icon is still up: the tray no longer reports to it.
    w.tray.activate(platform::TrayActivation::ContextMenu);
    EXPECT_EQ(got.size(), 3u);
}

TEST(Systray, TextsAreCutToTheirFieldsAfterConversion) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    auto& m = w.main();
    const std::string longTitle(70, 'T');
    // Both texts are too long: the title keeps 63 of its 70 characters and the body 255 of its
    // 300.
    ShowTrayBalloon(core, m, std::string(300, 'b'), longTitle);
    auto r = w.tray.sent.back();
    EXPECT_EQ(r.title, std::string(63, 'T'));
    EXPECT_EQ(r.text.size(), 255u);
    ShowTrayBalloon(core, m, "x", kReminderTitle);
    EXPECT_EQ(w.tray.sent.back().title, kReminderTitle) << "51 characters fit";

    std::string tip;
    // Each é takes two bytes in UTF-8, so a cut made before the conversion would keep about half
    // as many characters.
    for (int i = 0; i < 200; ++i) tip += "é";
    SetTrayTip(core, m, tip);
    auto t = w.tray.sent.back().tip;
    EXPECT_EQ(t.size(), 127u * 2) << "127 characters, each one byte once converted";
    // Four UTF-8 bytes make one character that the one-byte set lacks, so a single question mark
    // replaces them.
    SetTrayTip(core, m, "emoji \xF0\x9F\x98\x80 end");
    EXPECT_EQ(w.tray.sent.back().tip, "emoji ? end");
}
