#include "platform/linux/LocalInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>

#include "platform/linux/OwnPaths.h"

namespace vt::linuxos {

namespace {
// How long a second start waits for the first one to hear it before it gives up and ends.
constexpr int kRaiseTimeoutMs = 1000;

bool peerIsThisUser(qintptr fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return fd >= 0 &&
           ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == ::geteuid();
}

// The lock file, opened without following a link; one that is not this user's own regular file
// is taken away (the folder is ours alone, so only root could have put it there) and made anew.
int openLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            return fd;
        if (fd >= 0) ::close(fd);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    return -1;
}

// A socket this user made, the only kind a second start talks to.
bool isOurSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}
}  // namespace

std::string instanceFolder(const std::string& title) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && isPrivateFolder(runtime)) return runtime;
    const std::string home = homeFolder();
    if (home.empty()) return "";
    const std::string folder = home + "/.cache/" + title;
    return makePrivateFolder(folder) ? folder : std::string();
}

LocalInstanceLock::LocalInstanceLock() = default;

LocalInstanceLock::~LocalInstanceLock() {
    server_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool LocalInstanceLock::acquire(const std::string& title, std::function<void()> comeForward) {
    const std::string folder = instanceFolder(title);
    if (folder.empty()) return true;  // no place of our own to tell: run as first
    const std::string lockPath = folder + "/" + title + ".lock";
    const std::string socketPath = folder + "/" + title + ".socket";
    const int fd = openLockFile(lockPath);
    if (fd < 0) return true;  // cannot tell: run as first
    // The kernel lets go of the lock with the process, however it ends: nothing is ever stale.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        comeForward_ = std::move(comeForward);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        ::unlink(socketPath.c_str());  // a socket left by a holder that died
        if (server_->listen(QString::fromStdString(socketPath))) {
            QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
                while (QLocalSocket* s = server_->nextPendingConnection()) {
                    QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                    if (!peerIsThisUser(s->socketDescriptor())) {
                        s->abort();
                        continue;
                    }
                    if (comeForward_) comeForward_();
                }
            });
        }
        return true;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (!held) return true;
    if (!isOurSocket(socketPath)) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (socket.waitForConnected(kRaiseTimeoutMs) && peerIsThisUser(socket.socketDescriptor())) {
        socket.write("raise\n");
        socket.waitForBytesWritten(kRaiseTimeoutMs);
        socket.disconnectFromServer();
    }
    return false;
}

}  // namespace vt::linuxos
