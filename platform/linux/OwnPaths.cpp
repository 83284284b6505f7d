#include "platform/linux/OwnPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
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

platform::Owner ownerFrom(const Changers& changers) {
    if (changers.anybody) return platform::Owner::Shared;
    std::set<uid_t> users = changers.users;
    users.erase(0);
    if (users.empty()) return ::geteuid() == 0 ? platform::Owner::User : platform::Owner::System;
    if (users.size() > 1) return platform::Owner::Shared;
    return *users.begin() == ::geteuid() ? platform::Owner::User : platform::Owner::OtherUser;
}

namespace {

// What a level adds of its own: its owner, and whoever else may write it.
void countOwnRights(Changers& c, const struct stat& st) {
    c.users.insert(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) c.anybody = true;
}

// What a folder adds for an entry below it: its owner, who may rename anything in it, and those
// who may write it, unless the sticky bit keeps them to their own entries (the entry's owner is
// counted with the entry).
void countFolderAbove(Changers& c, const struct stat& folder) {
    c.users.insert(folder.st_uid);
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) && !(folder.st_mode & S_ISVTX)) c.anybody = true;
}

}  // namespace

std::optional<Changers> lookAt(const std::string& path, int* opened) {
    if (path.empty()) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    const std::string resolved = real.get();
    // The level in hand; each one is let go once the next is open.
    auto level = std::make_unique<Fd>(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (level->get() < 0 || ::fstat(level->get(), &st) != 0) return std::nullopt;
    Changers c;
    for (std::size_t at = 1; at < resolved.size();) {
        std::size_t end = resolved.find('/', at);
        if (end == std::string::npos) end = resolved.size();
        const std::string name = resolved.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        auto next = std::make_unique<Fd>(
            ::openat(level->get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat below {};
        if (next->get() < 0 || ::fstat(next->get(), &below) != 0 || S_ISLNK(below.st_mode))
            return std::nullopt;
        if (!S_ISDIR(below.st_mode) && end != resolved.size()) return std::nullopt;
        countFolderAbove(c, st);
        st = below;
        level = std::move(next);
    }
    countOwnRights(c, st);
    if (opened) *opened = level->release();
    return c;
}

platform::Owner ownerOf(const std::string& path) {
    const auto c = lookAt(path);
    return c ? ownerFrom(*c) : platform::Owner::Shared;
}

std::optional<Changers> entryChangers(int dir, const Changers& folderChangers,
                                      const std::string& name) {
    struct stat st {};
    if (name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    Changers c = folderChangers;
    countOwnRights(c, st);
    return c;
}

std::optional<std::string> readFileAt(int dir, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    Fd in(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> fileNamesAt(int dir) {
    std::vector<std::string> names;
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name != "." && name != ".." &&
            ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

bool copyInto(int dir, const std::string& name, const std::string& from) {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (out.get() < 0) return false;
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(out.get(), std::string_view(buf, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fchmod(out.get(), st.st_mode & 0755) == 0;
    if (!ok) ::unlinkat(dir, name.c_str(), 0);
    return ok;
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
            // A file of another owner keeps that owner, or it is not written. A file of this
            // user's keeps its group where the user may give it that group; one whose group the
            // user is not in (a copy made with sudo, then given to the user) takes the user's
            // own rather than never being saved again.
            if (ok && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
                ok = ::fchown(out.get(), old.st_uid, old.st_gid) == 0 ||
                     (old.st_uid == ::geteuid() && errno == EPERM);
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

namespace {
platform::FileVersion versionOf(const struct stat& st) {
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}
}  // namespace

std::optional<platform::FileVersion> appendFile(
    const std::string& path, std::string_view content,
    const std::optional<platform::FileVersion>& expected) {
    std::string folder, name;
    if (!splitPath(path, folder, name)) return std::nullopt;
    Fd dir(openOwnFolder(folder));
    if (dir.get() < 0) return std::nullopt;
    // O_NONBLOCK: a pipe put under the name fails the open instead of waiting for a reader.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    int fd = ::openat(dir.get(), name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && !expected) {
        fd = ::openat(dir.get(), name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
    }
    Fd out(fd);
    if (out.get() < 0) return std::nullopt;
    auto fail = [&]() -> std::optional<platform::FileVersion> {
        if (made) ::unlinkat(dir.get(), name.c_str(), 0);
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail();
    // Another user's file is not ours to lengthen; root's own folder holds only what root let in.
    if (st.st_uid != ::geteuid() && ::geteuid() != 0) return fail();
    if (expected && versionOf(st) != *expected) return std::nullopt;
    if (!writeAll(out.get(), content)) {
        // Half a line would run into the next one: what was written is cut off again.
        const int cut = ::ftruncate(out.get(), st.st_size);
        (void)cut;
        return fail();
    }
    if (::fstat(out.get(), &st) != 0) return std::nullopt;
    return versionOf(st);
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
