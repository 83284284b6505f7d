#include "platform/linux/LocalInstanceLock.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace vt::linuxos {

namespace {
// How long a second start waits for the first one to hear it before it gives up and ends.
constexpr int kRaiseTimeoutMs = 1000;

QString nameFor(const std::string& title) {
    return QString::fromStdString(title) + "-" + QString::number(getuid());
}
}  // namespace

LocalInstanceLock::LocalInstanceLock() = default;
LocalInstanceLock::~LocalInstanceLock() = default;

bool LocalInstanceLock::acquire(const std::string& title, std::function<void()> comeForward) {
    const QString name = nameFor(title);
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(name + ".lock"));
    lock->setStaleLockTime(0);  // only a dead holder makes a lock stale, never its age
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        comeForward_ = std::move(comeForward);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(name);  // a socket left by a holder that died
        if (server_->listen(name)) {
            QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
                while (QLocalSocket* s = server_->nextPendingConnection()) {
                    QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                    if (comeForward_) comeForward_();
                }
            });
        }
        return true;
    }
    if (lock->error() != QLockFile::LockFailedError) return true;  // cannot tell: run as first
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(kRaiseTimeoutMs)) {
        socket.write("raise\n");
        socket.waitForBytesWritten(kRaiseTimeoutMs);
        socket.disconnectFromServer();
    }
    return false;
}

}  // namespace vt::linuxos
