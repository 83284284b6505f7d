/*
 * Carries out file requests on real files through std::filesystem, while settable fields decide
 * who owns a path, which folders are read-only and whether copies are refused. Call holdFolder
 * first: copyFile, readFile and fileNames work only in folders it has put in heldFolders. The
 * calls that write, copyFile among them, want a writable folder owned by User. The local time is a
 * set start plus the loop's clock, and instance locks meet through a shared session.
 */
#include "platform/sim/SimSystem.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/sim/SimLoop.h"

namespace vt::sim {

namespace fs = std::filesystem;

bool SimSystem::fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::u8path(path), ec);
}

bool SimSystem::copyFile(const std::string& from, const std::string& to) {
    // The parent path is looked up in heldFolders as text, so the folder must have been held under
    // this same spelling. The target must not exist yet, and symlink_status makes even a dangling
    // link count as existing.
    const std::string folder = fs::u8path(to).parent_path().string();
    std::error_code ec;
    if (copyRefused || !heldFolders.count(folder) || !canWriteFolder(folder) ||
        ownerOf(folder) != platform::Owner::User || fs::exists(fs::symlink_status(to, ec)))
        return false;
    bool ok = fs::copy_file(fs::u8path(from), fs::u8path(to), ec);
    // Overwrites the finished copy with other content, so a caller can meet a copy that differs
    // from its source though the call returns true.
    if (ok && copyComesOutAs) std::ofstream(fs::u8path(to), std::ios::binary) << *copyComesOutAs;
    if (ok) ++copies;
    return ok && !ec;
}

// A missing folder is reported as Shared and, like any Shared one, is not held. Other owners are
// held, which is enough for reading, but copyFile still asks for User.
platform::Owner SimSystem::holdFolder(const std::string& path) {
    const platform::Owner owner = folderExists(path) ? ownerOf(path) : platform::Owner::Shared;
    if (owner != platform::Owner::Shared) heldFolders.insert(path);
    return owner;
}

std::optional<std::string> SimSystem::readFile(const std::string& path) {
    const fs::path p = fs::u8path(path);
    std::error_code ec;
    // A link is turned down even when it leads to a regular file. An empty file gives an empty
    // string, so nullopt always means that it could not be read.
    if (!heldFolders.count(p.parent_path().string()) ||
        !fs::is_regular_file(fs::symlink_status(p, ec)))
        return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SimSystem::fileNames(const std::string& folder) {
    std::vector<std::string> names;
    if (!heldFolders.count(folder)) return names;
    std::error_code ec;
    // The error_code forms end the walk quietly on an error, and the names found so far are
    // returned. Their order is whatever the directory gives.
    for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path p = it->path();
        if (fs::is_regular_file(fs::symlink_status(p, ec))) {
            const auto name = p.filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
    }
    return names;
}

bool SimSystem::folderExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::u8path(path), ec);
}

bool SimSystem::canWriteFolder(const std::string& path) {
    return folderExists(path) && !readOnlyFolders.count(path);
}

bool SimSystem::makeFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::u8path(path), ec);
    // Asks again because create_directories returns false for a folder that was already there,
    // which counts as success here.
    return folderExists(path);
}

// An entry in owners wins, even for a path that does not exist. Otherwise a missing path is Shared
// and an existing one, links included, is User.
platform::Owner SimSystem::ownerOf(const std::string& path) {
    if (auto it = owners.find(path); it != owners.end()) return it->second;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(fs::u8path(path), ec))) return platform::Owner::Shared;
    return platform::Owner::User;
}

// Writes the content to a file beside the target and renames it over the target, so the target
// holds either the old content or the new. A target that is a link or a folder is refused.
bool SimSystem::replaceFile(const std::string& path, const std::string& content) {
    const fs::path target = fs::u8path(path);
    const std::string folder = target.parent_path().string();
    if (!canWriteFolder(folder) || ownerOf(folder) != platform::Owner::User) return false;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) return false;
    const fs::path tmp = target.string() + ".tmp";
    // Clears a leftover of that name; if it is a link, the link itself goes, so the write below
    // does not follow it.
    fs::remove(tmp, ec);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) return false;
    }
    // The inner block has closed the stream by now, so the content is written out before the
    // rename.
    fs::rename(tmp, target, ec);
    if (ec) fs::remove(tmp, ec);
    if (!ec) ++replaces;
    return !ec;
}

namespace {
// The simulated files have no device and inode: their size and time of change stand for them.
std::optional<platform::FileVersion> versionOf(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    const auto changed = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count();
    return platform::FileVersion{0, 0, size, ns, ns};
}
}  // namespace

// Without an expected version it appends or creates the file. With one, the file must exist and
// still match, so a caller does not add to a file changed since it looked. The version returned
// can serve as expected in the next call.
std::optional<platform::FileVersion> SimSystem::appendFile(
    const std::string& path, const std::string& content,
    const std::optional<platform::FileVersion>& expected) {
    const fs::path target = fs::u8path(path);
    const std::string folder = target.parent_path().string();
    if (!canWriteFolder(folder) || ownerOf(folder) != platform::Owner::User) return std::nullopt;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st) || ownerOf(path) != platform::Owner::User) return std::nullopt;
        // A version that cannot be read is nullopt, which compares unequal to any expected one and
        // so stops the append.
        if (expected && versionOf(target) != *expected) return std::nullopt;
    } else if (expected) {
        return std::nullopt;
    }
    {
        std::ofstream out(target, std::ios::binary | std::ios::app);
        out << content;
        if (!out) return std::nullopt;
    }
    ++appends;
    return versionOf(target);
}

std::string SimSystem::makePrivateFile(const std::string& folder, const std::string& name) {
    if (!canWriteFolder(folder) || ownerOf(folder) != platform::Owner::User) return "";
    for (;;) {
        // The counter moves on at each try and is shared by all names: with privateFiles at 0,
        // "log" gives log.100000, and the next call for "tmp" gives tmp.100001. A taken number is
        // skipped.
        const std::string path =
            folder + "/" + name + "." + std::to_string(100000 + privateFiles++);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(fs::u8path(path), ec))) continue;
        std::ofstream(fs::u8path(path), std::ios::binary);
        return path;
    }
}

bool SimSystem::removeFile(const std::string& path) {
    std::error_code ec;
    // False covers both a file that was not there and one that could not be removed.
    return fs::remove(fs::u8path(path), ec);
}

std::optional<platform::FileVersion> SimSystem::settledVersion(const std::string& path) {
    std::error_code ec;
    // With filesSettle off no file has a settled version. The result is built the same way as in
    // versionOf, so it can be compared with what appendFile returns.
    if (!filesSettle || !fs::is_regular_file(fs::u8path(path), ec)) return std::nullopt;
    const auto size = fs::file_size(fs::u8path(path), ec);
    const auto changed = fs::last_write_time(fs::u8path(path), ec);
    if (ec) return std::nullopt;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count();
    return platform::FileVersion{0, 0, size, ns, ns};
}

platform::LocalDateTime SimSystem::localNow() {
    using namespace std::chrono;
    auto day0 =
        sys_days{year{start.year} / month{unsigned(start.month)} / day{unsigned(start.day)}};
    // Adding to a time point carries over days, months and years: a start of 31 December 23:59:58
    // with the loop at 3500 ms adds 3 whole seconds and gives 1 January 00:00:01 of the next year.
    auto t = day0 + hours{start.hour} + minutes{start.minute} + seconds{start.second} +
             seconds{loop_.nowMs() / 1000};
    auto d = floor<days>(t);
    year_month_day ymd{d};
    hh_mm_ss hms{t - d};
    return {int(ymd.year()),          int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count())};
}

// The first caller for a title holds it. A later one runs the holder's comeForward, if it has one,
// and gets false; its own callback is not kept.
bool SimInstanceLock::acquire(const std::string& title, std::function<void()> comeForward) {
    auto it = session_->holders.find(title);
    if (it != session_->holders.end()) {
        if (it->second) it->second();
        return false;
    }
    session_->holders[title] = std::move(comeForward);
    return true;
}

}  // namespace vt::sim
