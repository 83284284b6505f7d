#include "platform/linux/OwnPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/linux/Fd.h"

namespace vt::linuxos {

namespace {

std::function<void()>& replaceFault() {
    static std::function<void()> hook;
    return hook;
}

// The folder of a path, opened, when it is this user's own and nobody else may write it.
int openOwnFolder(const std::string& folder) {
    const int dir =
        ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (dir >= 0 && ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return dir;
    if (dir >= 0) ::close(dir);
    return -1;
}

bool splitPath(const std::string& path, std::string& folder, std::string& name) {
    const auto cut = path.rfind('/');
    if (cut == std::string::npos) return false;
    folder = path.substr(0, cut);
    name = path.substr(cut + 1);
    return !name.empty() && name != "." && name != "..";
}

// Whether the file holds exactly this content, read through the folder it was opened in.
bool holdsAlready(int dir, const std::string& name, std::string_view content) {
    Fd in(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return false;
    std::string now(content.size() + 1, '\0');
    std::size_t got = 0;
    while (got < now.size()) {
        const ssize_t n = ::read(in.get(), now.data() + got, now.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == content.size() && std::string_view(now.data(), got) == content;
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

platform::Owner ownerOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return platform::Owner::Shared;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return platform::Owner::Shared;
    if (st.st_uid == ::geteuid()) return platform::Owner::User;
    return st.st_uid == 0 ? platform::Owner::System : platform::Owner::OtherUser;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        struct stat st {};
        if (::stat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return home;
    }
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir &&
        *pw.pw_dir == '/')
        return pw.pw_dir;
    return "";
}

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool makePrivateFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (auto at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string level = path.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return isPrivateFolder(path);
}

bool replaceFile(const std::string& path, std::string_view content) {
    std::string folder, name;
    if (!splitPath(path, folder, name)) return false;
    Fd dir(openOwnFolder(folder));
    if (dir.get() < 0) return false;

    struct stat old {};
    const bool exists = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists) {
        // A link is neither followed nor put aside: it is not a file of ours.
        if (!S_ISREG(old.st_mode)) return false;
        // The rename would get past a read-only file; Windows refuses to write one.
        Fd probe(::openat(dir.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (probe.get() < 0) return false;
    }

    const std::string tmp = name + ".tmp";
    // Whatever stands under that name, a link included, is replaced rather than written through.
    if (::unlinkat(dir.get(), tmp.c_str(), 0) != 0 && errno != ENOENT) return false;
    // The same bytes again (a setting saved at every attempt of a reconnection) are not renamed
    // over themselves: where the write would have succeeded, it has nothing more to do.
    if (exists && old.st_uid == ::geteuid() && old.st_gid == ::getegid() &&
        static_cast<std::size_t>(old.st_size) == content.size() &&
        holdsAlready(dir.get(), name, content))
        return true;
    const mode_t mode = exists ? (old.st_mode & 07777) : 0666;
    bool ok = false;
    {
        Fd out(::openat(dir.get(), tmp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.get() < 0) return false;
        ok = writeAll(out.get(), content);
        if (ok && exists) {
            ok = ::fchmod(out.get(), mode) == 0;
            // A file of another owner keeps that owner, or it is not written.
            if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
                ok = ::fchown(out.get(), old.st_uid, old.st_gid) == 0;
        }
    }
    try {
        if (ok)
            if (const auto& hook = replaceFault()) hook();
        ok = ok && ::renameat(dir.get(), tmp.c_str(), dir.get(), name.c_str()) == 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) ::unlinkat(dir.get(), tmp.c_str(), 0);
    return ok;
}

std::string makePrivateFile(const std::string& folder, const std::string& name) {
    Fd dir(openOwnFolder(folder));
    if (dir.get() < 0 || name.empty() || name.find('/') != std::string::npos) return "";
    std::string templ = folder + "/" + name + ".XXXXXX";
    // mkstemp opens with O_EXCL and 0600: the name is new and the file ours alone.
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return "";
    ::close(fd);
    return templ;
}

void setReplaceFaultForTest(std::function<void()> hook) {
    replaceFault() = std::move(hook);
}

}  // namespace vt::linuxos
