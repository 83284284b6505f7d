#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "platform/linux/LocalInstanceLock.h"

using vt::linuxos::LocalInstanceLock;

TEST(LocalInstanceLock, SecondStartAsksTheFirstToComeForward) {
    int argc = 1;
    char name[] = "unit_instance";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toUtf8());  // a lock of this test's own, never a user's

    const std::string title =
        "VPN Tessavon test " + std::to_string(QCoreApplication::applicationPid());
    int raised = 0;
    LocalInstanceLock first;
    ASSERT_TRUE(first.acquire(title, [&] { ++raised; }));

    LocalInstanceLock second;
    EXPECT_FALSE(second.acquire(title, [] { FAIL() << "the second start never holds the lock"; }));
    QElapsedTimer t;
    t.start();
    while (raised == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(raised, 1);

    LocalInstanceLock other;
    EXPECT_TRUE(other.acquire(title + " other", [] {})) << "another title is another program";
}
