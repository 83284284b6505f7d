// The notification-area icon of the Qt host without a display: a tray that appears after the
// program, how clicks arrive, and the balloons as desktop notifications on a private bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

#include "forms/Form.h"
#include "platform/Tray.h"
#include "qt/QtTray.h"

namespace {

using namespace vt;

// Processes events until a condition holds or the time is up, which is how the tests here wait for
// a tray or a notification service to react. Each tray is built with its own answers to whether a
// notification area exists and whether it is a status notifier, plus a bus address, so no real
// desktop is needed. The balloon tests start a bus daemon, and one of them serves notifications
// from the test's own thread, so both sides advance only while events are processed. The condition
// is tested before the clock, so one that already holds succeeds at once.
bool within(int ms, const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// ShowTrayBalloon: the shown one cleared, then the new one, in the same turn.
void showBalloon(qt::QtTray& tray, const std::string& title) {
    // Clearing comes first, yet the balloon test expects no close request from this pair: the new
    // notification takes the old one's place.
    tray.clearBalloon();
    tray.showBalloon(title, "VPN Tessavon");
}

TEST(QtTray, TheIconIsAddedOnceANotificationAreaAppearsAfterTheProgram) {
    bool available = false;
    // The probe reads the local by reference, so changing the variable later is what makes the
    // area appear or vanish.
    qt::QtTray tray(
        {[&] { return available; }, [] { return false; }, "unix:path=/nonexistent", 10});
    // False means there is no icon yet, but the request is remembered: the icon that comes later
    // carries the tip from the update below, not this one.
    EXPECT_FALSE(tray.addIcon(forms::kPictureIconNormal, "VPN Tessavon\r\nStarting"));
    EXPECT_FALSE(tray.updateIcon(forms::kPictureIconNormal, "VPN Tessavon\r\nWatching"));
    EXPECT_FALSE(within(50, [&] { return tray.trayIcon() != nullptr; })) << "no tray yet";
    EXPECT_FALSE(tray.iconShown()) << "a window hidden now could not be reached";

    available = true;  // the panel comes up
    ASSERT_TRUE(within(2000, [&] { return tray.trayIcon() != nullptr; }));
    EXPECT_TRUE(tray.iconShown());
    available = false;  // and goes again
    // The icon object still exists here; iconShown follows the area's present state, not merely
    // the object's existence.
    EXPECT_FALSE(tray.iconShown());
    available = true;
    EXPECT_EQ(tray.trayIcon()->toolTip(), "VPN Tessavon\nWatching") << "the latest tip";
    EXPECT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_TRUE(tray.updateIcon(forms::kPictureIconNormal, "VPN Tessavon\r\nStopped"));
    EXPECT_EQ(tray.trayIcon()->toolTip(), "VPN Tessavon\nStopped");
    EXPECT_TRUE(tray.removeIcon());
}

TEST(QtTray, AnIconRemovedBeforeTheTrayCameIsNeverAdded) {
    bool available = false;
    qt::QtTray tray(
        {[&] { return available; }, [] { return false; }, "unix:path=/nonexistent", 10});
    EXPECT_FALSE(tray.addIcon(forms::kPictureIconNormal, "VPN Tessavon"));
    // False because there was no icon to remove, but the call must also cancel the pending add, or
    // the icon would appear once the area does.
    EXPECT_FALSE(tray.removeIcon());
    available = true;
    EXPECT_FALSE(within(100, [&] { return tray.trayIcon() != nullptr; }));
}

// The same Trigger reason means different things by tray kind: a double click on a status
// notifier, a plain click elsewhere. A reason with no meaning to the program, such as the middle
// button, maps to nullopt.
TEST(QtTray, AStatusNotifierClickShowsTheWindowAsADoubleClickDoes) {
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        bool statusNotifier;
        std::optional<platform::TrayActivation> activation;
    } cases[] = {
        {QSystemTrayIcon::Trigger, true, platform::TrayActivation::DoubleClick},
        {QSystemTrayIcon::Trigger, false, platform::TrayActivation::Click},
        {QSystemTrayIcon::DoubleClick, false, platform::TrayActivation::DoubleClick},
        {QSystemTrayIcon::Context, true, platform::TrayActivation::ContextMenu},
        {QSystemTrayIcon::Context, false, platform::TrayActivation::ContextMenu},
        {QSystemTrayIcon::MiddleClick, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reason) + (c.statusNotifier ? " sni" : " xembed"));
        qt::QtTray tray(
            {[] { return true; }, [&] { return c.statusNotifier; }, "unix:path=/nonexistent", 10});
        std::vector<platform::TrayActivation> received;
        tray.setActivationHandler([&](platform::TrayActivation a) { received.push_back(a); });
        ASSERT_TRUE(tray.addIcon(forms::kPictureIconNormal, "VPN Tessavon"));
        // Raises Qt's signal directly in place of a user's click, so the whole path to the handler
        // is covered.
        emit tray.trayIcon()->activated(c.reason);
        EXPECT_EQ(received, c.activation ? std::vector{*c.activation}
                                         : std::vector<platform::TrayActivation>{});
        // The mapping function alone must agree with what the handler received.
        EXPECT_EQ(qt::QtTray::activationFor(c.reason, c.statusNotifier), c.activation);
    }
}

TEST(QtTray, AnActivationMayTakeTheIconAndItsOwnHandlerDown) {
    qt::QtTray tray({[] { return true; }, [] { return false; }, "unix:path=/nonexistent", 10});
    int calls = 0;
    const std::string kept = "the handler's own state";
    // The string is captured by copy and so lives inside the handler. Reading it after the handler
    // has been replaced requires the tray to keep the running one alive until it returns.
    tray.setActivationHandler([&, kept](platform::TrayActivation) {
        // The program's quit from the icon's menu: the icon goes, and nothing listens any more.
        tray.removeIcon();
        tray.setActivationHandler({});
        ++calls;
        EXPECT_EQ(kept, "the handler's own state");
    });
    ASSERT_TRUE(tray.addIcon(forms::kPictureIconNormal, "VPN Tessavon"));
    emit tray.trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(tray.trayIcon(), nullptr);
    // Carries out deletions left for the event loop now, while the tray still exists, so one that
    // goes wrong shows up in this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A desktop notification service on the private bus that records what it is asked.
class FakeNotifications : public QDBusVirtualObject {
  public:
    struct Call {
        QString member;
        uint id = 0;  // replaces_id of Notify, the id of CloseNotification
        QString summary, body;
    };
    explicit FakeNotifications(QDBusConnection bus) : bus_(bus) {}
    QString introspect(const QString&) const override { return {}; }
    // Records the two calls the tests look at and answers them; false tells Qt that the message
    // was not handled here.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        const auto args = m.arguments();
        // The count is checked before indexing; arguments 1, 3 and 4 are the replaced id, the
        // summary and the body.
        if (m.member() == "Notify" && args.size() == 8) {
            Call c{m.member(), args[1].toUInt(), args[3].toString(), args[4].toString()};
            calls.push_back(c);
            // A replacement keeps its id and a new notification gets the next one: the first call
            // arrives with 0 and is answered 1, a later one that replaces 1 is answered 1 again.
            bus_.send(m.createReply(QVariant::fromValue(c.id ? c.id : ++last_)));
            return true;
        }
        if (m.member() == "CloseNotification" && args.size() == 1) {
            calls.push_back({m.member(), args[0].toUInt(), {}, {}});
            bus_.send(m.createReply());
            return true;
        }
        return false;
    }
    std::vector<Call> calls;

  private:
    QDBusConnection bus_;
    // Raised before use, so the first id is 1 and 0 stays free to mean that nothing is replaced.
    uint last_ = 0;
};

struct PrivateBus {
    // Declared before the daemon, so it is destroyed after it and the socket's directory outlasts
    // the process.
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    PrivateBus() {
        // The daemon is told to print its address on standard output, which is where the code
        // below reads it.
        daemon.start("/usr/bin/dbus-daemon",
                     {"--session", "--nofork", "--nopidfile", "--nosyslog",
                      "--address=unix:path=" + dir.filePath("bus"), "--print-address=1"});
        // Leaves the address empty, which the tests take as the sign that there is no bus.
        if (!daemon.waitForStarted(5000)) return;
        // Waits in short steps and looks at the process each time, so a daemon that dies before
        // printing ends the loop too, with an empty address.
        while (daemon.state() == QProcess::Running && !daemon.canReadLine())
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        // Waits for the killed process to end, so the QProcess is not destroyed while it is still
        // running.
        daemon.waitForFinished(5000);
    }
};

TEST(QtTray, BalloonsAreOneDesktopNotificationReplacedAndClosed) {
    PrivateBus bus;
    if (bus.address.isEmpty()) GTEST_SKIP() << "needs /usr/bin/dbus-daemon for a private bus";
    // The connection is kept by Qt under this name, so it is closed by the same name at the end.
    QDBusConnection server = QDBusConnection::connectToBus(bus.address, "fake-notifications");
    ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
    FakeNotifications fake(server);
    ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/Notifications", &fake));
    {
        // Lives in an inner block so that the tray is gone before the service is unregistered.
        qt::QtTray tray({[] { return true; }, [] { return false; }, bus.address.toStdString(), 10});
        ASSERT_TRUE(tray.addIcon(forms::kPictureIconNormal, "VPN Tessavon"));

        showBalloon(tray, "VPN déconnecté <1>");
        ASSERT_TRUE(within(2000, [&] { return fake.calls.size() == 1; }));
        EXPECT_EQ(fake.calls[0].member, "Notify");
        // Zero: there was no earlier notification to replace.
        EXPECT_EQ(fake.calls[0].id, 0u);
        EXPECT_EQ(fake.calls[0].summary, "VPN déconnecté <1>");
        EXPECT_EQ(fake.calls[0].body, "VPN Tessavon");

        showBalloon(tray, "VPN déconnecté <2>");  // a second drop replaces the first
        ASSERT_TRUE(within(2000, [&] { return fake.calls.size() == 2; }));
        EXPECT_EQ(fake.calls[1].member, "Notify");
        // The id the service answered the first time, which shows that the tray kept it from the
        // reply.
        EXPECT_EQ(fake.calls[1].id, 1u);
        EXPECT_EQ(fake.calls[1].summary, "VPN déconnecté <2>");

        // Balloons faster than the service answers: still one notification, the last text.
        showBalloon(tray, "three");
        // No events are processed between the two, so "three" may or may not reach the service.
        // The test therefore waits for the last text and not for a number of calls.
        showBalloon(tray, "four");
        ASSERT_TRUE(within(2000, [&] { return fake.calls.back().summary == "four"; }));
        for (std::size_t i = 2; i < fake.calls.size(); ++i) {
            EXPECT_EQ(fake.calls[i].member, "Notify");
            EXPECT_EQ(fake.calls[i].id, 1u);
        }
        // The count so far is not fixed, so the close is measured from it: exactly one more call
        // is expected.
        const std::size_t shown = fake.calls.size();

        tray.clearBalloon();  // showing the window clears it
        ASSERT_TRUE(within(2000, [&] { return fake.calls.size() == shown + 1; }));
        EXPECT_EQ(fake.calls.back().member, "CloseNotification");
        EXPECT_EQ(fake.calls.back().id, 1u);
        // Goes on listening for 100 ms to show that one clear leads to one close request.
        EXPECT_FALSE(within(100, [&] { return fake.calls.size() > shown + 1; }));
        EXPECT_EQ(tray.fallbackBalloons(), 0);
        tray.removeIcon();
    }
    // The bus connection holds a pointer to the local fake object, so it is unregistered before
    // that object goes.
    server.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notifications");
}

// Two ways for the notification to fail: no bus can be reached, or the bus runs but nobody owns
// the notification service. Both must end with the icon showing the balloon itself, counted once.
TEST(QtTray, WithoutANotificationServiceTheIconShowsTheBalloon) {
    PrivateBus bus;
    const std::string nowhere = "unix:path=/nonexistent/bus";
    struct Case {
        const char* what;
        std::string address;
    } cases[] = {{"no bus", nowhere}, {"a bus without the service", bus.address.toStdString()}};
    for (const auto& c : cases) {
        // Without a daemon the second case cannot be set up, while the first still runs.
        if (c.address.empty()) continue;  // no dbus-daemon here
        SCOPED_TRACE(c.what);
        qt::QtTray tray({[] { return true; }, [] { return false; }, c.address, 10});
        ASSERT_TRUE(tray.addIcon(forms::kPictureIconNormal, "VPN Tessavon"));
        showBalloon(tray, "VPN déconnecté");
        // The failure may come back later than the call, so the count is awaited instead of read
        // at once.
        EXPECT_TRUE(within(3000, [&] { return tray.fallbackBalloons() == 1; }));
        tray.removeIcon();
    }
}

}  // namespace
