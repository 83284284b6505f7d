// The files and folders the program may trust: this user's own, and nobody else's.
#pragma once

#include <string>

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

}  // namespace vt::linuxos
