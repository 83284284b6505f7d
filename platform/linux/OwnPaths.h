// The files and folders the program may trust: this user's own, and nobody else's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/System.h"

namespace vt::linuxos {

// Whoever may change what a path names: the owner of the file or folder and whoever may write
// it, and for every folder above it, its owner and whoever may write it, since each of them can
// rename what lies below away and put something else in its place. A sticky folder keeps those
// who merely may write it off what they do not own. Root is never counted.
struct Changers {
    std::set<uid_t> users;
    bool anybody = false;  // a group or everyone
};
platform::Owner ownerFrom(const Changers& changers);

// Looks at path (links resolved first, then every level opened without following one, so that a
// level changed since is no level of ours) and, when opened is given, hands over the object it
// looked at, opened O_PATH. Nothing when the path is not there.
std::optional<Changers> lookAt(const std::string& path, int* opened = nullptr);
// Who may change the file or folder at path, the folders above it counted.
platform::Owner ownerOf(const std::string& path);
// Who may change the entry name of a folder that was looked at (folderChangers) and is held
// open as dir; its final name is not followed. Nothing when it is not there.
std::optional<Changers> entryChangers(int dir, const Changers& folderChangers,
                                      const std::string& name);
// The bytes of the regular file name in the folder held as dir, never through a link.
std::optional<std::string> readFileAt(int dir, const std::string& name);
// The regular files of the folder held as dir, in the order the folder lists them.
std::vector<std::string> fileNamesAt(int dir);
// A new file name in the folder held as dir, this user's alone, with the bytes of from and its
// permissions less any write right of the group or others and any set-id bit: never over a file
// or through a link. Nothing is left of it when it cannot be made whole.
bool copyInto(int dir, const std::string& name, const std::string& from);
// The home folder of the user this process runs as: $HOME when that folder is this user's,
// else the one the account names. A root started through sudo keeps the user's HOME, and must
// not take that user's folder for its own. "" when neither is known.
std::string homeFolder();
// Makes the folder and its missing parents (new levels private to this user); true when the
// folder is this user's, made private if it was not, and no one else's.
bool makePrivateFolder(const std::string& path);
// A folder of this user's alone: a directory this user owns that no group or other may enter.
bool isPrivateFolder(const std::string& path);

// Puts content in place of the file at path in one step: written to "<name>.tmp" in the same
// folder and renamed over the file, so a process killed at any moment leaves the old file or the
// new one, and at most that one temporary, which the next write takes over. Nothing is ever
// written through a link: the folder must be this user's own, and the file a regular file or
// absent. The new file keeps the old one's owner, group and permissions, or nothing is written;
// only a file of this user's whose group the user may not give keeps the rest with the user's
// group. A file of this user's that already holds exactly the content is left as it is.
bool replaceFile(const std::string& path, std::string_view content);
// Adds content at the end of the file at path in one write, as System::appendFile says: through
// a folder of this user's own, never through a link, to a regular file of this user's (any
// owner's for root) or a new one; a write that cannot be made whole is cut off again.
std::optional<platform::FileVersion> appendFile(
    const std::string& path, std::string_view content,
    const std::optional<platform::FileVersion>& expected);
// A new empty file, 0600, under a name nobody had ("<name>.XXXXXX"), in a folder of this user's
// own; its path, or "" when it cannot be made.
std::string makePrivateFile(const std::string& folder, const std::string& name);

// Test seam: hook runs inside replaceFile once the temporary is complete, before its rename; a
// hook that throws stands for a write killed half-way. An empty function removes it.
void setReplaceFaultForTest(std::function<void()> hook);

}  // namespace vt::linuxos
