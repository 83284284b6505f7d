/*
 * Runs the tray functions in a simulated world and reads the messages they leave in w.tray.sent.
 * In the first test the order of calls matters: the record's fields carry over from one operation
 * to the next, so an expectation depends on every step before it. The second test covers texts
 * that are too long or hold characters the converted text cannot express.
 */
#include <gtest/gtest.h>

#include "support/Systray.h"
#include "tests/flow/SimWorld.h"

using namespace vt;
using namespace vt::support;

TEST(Systray, RecordFieldsPersistBetweenOperations) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    auto& m = w.main();
    m.setIcon(forms::kPictureIconNormal);
    // The outer blanks are there to be trimmed, while the line break inside the text has to
    // survive.
    AddTrayIcon(core, m, "  VPN Tessavon\r\nDémarrage  ");
    ShowTrayBalloon(core, m, "VPN Tessavon", "VPN déconnecté");
    // The icon changes after the balloon and before the tip, and SetTrayTip is not told of it, so
    // the tip has to ask the window.
    m.setIcon(forms::kPictureIconDisconnected);
    SetTrayTip(core, m, "VPN Tessavon\r\nReconnexion");

    ASSERT_EQ(w.tray.sent.size(), 4u);  // add, clear, balloon, tip
    auto& add = w.tray.sent[0];
    EXPECT_EQ(add.message, platform::kNimAdd);
    EXPECT_EQ(add.data.szTip, "VPN Tessavon\r\nDémarrage");
    EXPECT_EQ(add.data.uFlags, 7u);
    EXPECT_EQ(add.data.cbSize, 488u);
    EXPECT_EQ(add.data.uCallbackMessage, 512u);
    EXPECT_EQ(w.tray.taskbarHidden, 1);

    auto& clear = w.tray.sent[1].data;
    EXPECT_EQ(clear.uFlags, 19u);
    EXPECT_EQ(clear.szInfo, "");
    EXPECT_EQ(clear.dwInfoFlags, 0u);
    EXPECT_EQ(clear.szTip, "VPN Tessavon\r\nDémarrage") << "a balloon keeps the tooltip it found";

    auto& balloon = w.tray.sent[2].data;
    EXPECT_EQ(balloon.szInfo, "VPN Tessavon") << "second argument is the body";
    EXPECT_EQ(balloon.szInfoTitle, "VPN déconnecté") << "third argument is the title";
    EXPECT_EQ(balloon.dwInfoFlags, 1u);

    auto& tip = w.tray.sent[3].data;
    EXPECT_EQ(tip.hIcon, forms::kPictureIconDisconnected) << "the window's icon at that moment";
    EXPECT_EQ(tip.szInfoTitle, "VPN déconnecté") << "fields a tip does not name stay";
    EXPECT_EQ(tip.uFlags, 7u);

    RemoveTrayIcon(core, m);
    EXPECT_EQ(w.tray.sent.back().message, platform::kNimDelete);
    EXPECT_FALSE(w.tray.present);
}

TEST(Systray, TextsAreCutToTheirFieldsAfterConversion) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    auto& m = w.main();
    const std::string longTitle(70, 'T');
    ShowTrayBalloon(core, m, std::string(300, 'b'), longTitle);
    auto r = w.tray.sent.back().data;
    // 63 of the 70 characters are kept, and 255 of the 300 in the body.
    EXPECT_EQ(r.szInfoTitle, std::string(63, 'T'));
    EXPECT_EQ(r.szInfo.size(), 255u);
    ShowTrayBalloon(core, m, "x", kReminderTitle);
    EXPECT_EQ(w.tray.sent.back().data.szInfoTitle, kReminderTitle) << "51 characters fit";

    std::string tip;
    for (int i = 0; i < 200; ++i) tip += "é";
    SetTrayTip(core, m, tip);
    auto t = w.tray.sent.back().data.szTip;
    // Each é takes two bytes in the string read back, so 127 kept characters come to 254 bytes. A
    // cut made on the unconverted bytes would keep only about half as many.
    EXPECT_EQ(t.size(), 127u * 2) << "127 characters, each one byte once converted";
    SetTrayTip(core, m, "emoji \xF0\x9F\x98\x80 end");
    EXPECT_EQ(w.tray.sent.back().data.szTip, "emoji ? end");
}
