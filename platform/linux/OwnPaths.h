// The files and folders the program may trust: this user's own, and nobody else's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/System.h"

namespace vt::linuxos {

// Who may change the file or folder at path (its last component followed).
platform::Owner ownerOf(const std::string& path);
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
// absent. The new file keeps the old one's owner, group and permissions, or nothing is written.
// A file of this user's that already holds exactly the content is left as it is.
bool replaceFile(const std::string& path, std::string_view content);
// A new empty file, 0600, under a name nobody had ("<name>.XXXXXX"), in a folder of this user's
// own; its path, or "" when it cannot be made.
std::string makePrivateFile(const std::string& folder, const std::string& name);

// Test seam: hook runs inside replaceFile once the temporary is complete, before its rename; a
// hook that throws stands for a write killed half-way. An empty function removes it.
void setReplaceFaultForTest(std::function<void()> hook);

}  // namespace vt::linuxos
