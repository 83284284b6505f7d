// Facts about the running process and its computer that start-up and error reports need.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

// Who may change a file or folder, as far as the program's trust in it goes: its owner and whoever
// may write it, and the same for every folder above it, each of which could rename it away and
// put another in its place (a sticky folder only for what others own).
enum class Owner {
    User,       // this user, and nobody else but root
    System,     // root alone, when this user is not root
    OtherUser,  // another user alone
    Shared,     // a group, everyone, or more than one other user; or it is not there
};

struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One version of a file: any change of its content gives another.
struct FileVersion {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileVersion&) const = default;
};

class System {
  public:
    virtual ~System() = default;
    // true/false, or nothing when the question could not be answered.
    virtual std::optional<bool> isAdministrator() = 0;
    virtual std::string executablePath() = 0;
    // A regular file; in a held folder, looked up there and never through a link.
    virtual bool fileExists(const std::string& path) = 0;
    // A new file at `to` with the bytes of `from`, this user's alone, never over a file or through
    // a link, and only into a held folder of this user's (Owner::User). Nothing is left of it when
    // it fails.
    virtual bool copyFile(const std::string& from, const std::string& to) = 0;
    virtual bool folderExists(const std::string& path) = 0;
    // Whether this user may create files in the folder.
    virtual bool canWriteFolder(const std::string& path) = 0;
    // Creates the folder and its missing parents, private to this user.
    virtual bool makeFolder(const std::string& path) = 0;
    // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); "" when unknown.
    virtual std::string configHome() = 0;
    // Who may change the file or folder at path. In a held folder, the folder as it was held.
    virtual Owner ownerOf(const std::string& path) = 0;
    // Looks at the folder and every folder above it, and keeps the folder it looked at unless
    // others may change it (Owner::Shared): from then on the files in it are read through that
    // folder (fileExists, readFile, fileNames, ownerOf, settledVersion), whatever is renamed into
    // its place afterwards. Who may change it.
    virtual Owner holdFolder(const std::string& path) = 0;
    // The bytes of a regular file of a held folder, never through a link; nothing when it is
    // missing or unreadable, or its folder is not held.
    virtual std::optional<std::string> readFile(const std::string& path) = 0;
    // The regular files of a held folder, in the order it lists them; none when it is not held.
    virtual std::vector<std::string> fileNames(const std::string& folder) = 0;
    // Puts content in place of the file in one step, through a temporary beside it renamed over
    // it, and never through a link: the folder must be this user's (Owner::User), a file already
    // there a regular one, and the new file keeps its owner and permissions. False, with the file
    // as it was, when that cannot be done.
    virtual bool replaceFile(const std::string& path, const std::string& content) = 0;
    // Adds content at the end of the file in one write, never through a link: the folder must be
    // this user's (Owner::User) and the file a regular one of this user's (when this process is
    // root, any owner's, who keeps it); a file not there is made, this user's. With `expected`,
    // the file must still be that version (device, inode, size and times), as the caller's last
    // append left it; otherwise, or when not there, nothing is written. The file's version after
    // the write, or nothing, with the file as it was, when nothing was written.
    virtual std::optional<FileVersion> appendFile(const std::string& path,
                                                  const std::string& content,
                                                  const std::optional<FileVersion>& expected) = 0;
    // A new empty file that only this user may read, under a name nobody had before, in a folder
    // of this user's: "<folder>/<name>.<six characters>". "" when none can be made.
    virtual std::string makePrivateFile(const std::string& folder, const std::string& name) = 0;
    // Removes the file itself, a link included, never what a link points to.
    virtual bool removeFile(const std::string& path) = 0;
    virtual std::string osName() = 0;
    virtual LocalDateTime localNow() = 0;
    // The version of the file at path, only once it is settled: unchanged for long enough that a
    // later change cannot fall in the same tick of the file system's clock and keep the version.
    // Nothing when the file is missing or changed a moment ago, and where files have no such
    // versions: what was read from it then holds only for that read.
    virtual std::optional<FileVersion> settledVersion(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
    // End the process at once: no close handling runs, nothing more is written.
    [[noreturn]] virtual void exitProcess(int code) = 0;
};

// One running instance per title. The first caller becomes the holder and is told, through
// comeForward, whenever a later instance starts; a later caller gets false.
class InstanceLock {
  public:
    virtual ~InstanceLock() = default;
    // true when this process is now the first instance (or the test could not be made).
    virtual bool acquire(const std::string& title, std::function<void()> comeForward) = 0;
};

}  // namespace vt::platform
