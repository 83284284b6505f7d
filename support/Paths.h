#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/System.h"

namespace vt::support {

// The file name of a path: what follows its last "/" or, for paths written on Windows, its last
// backslash.
std::string NomDeFichier(std::string_view path);
// The file name up to its first ".".
std::string NomSansExtension(std::string_view path);
// The folder part of a path, without the separator ("" when there is none).
std::string folderOf(std::string_view path);
// folder + "/" + name, without doubling a separator the folder already ends with.
std::string joinPath(std::string_view folder, std::string_view name);

// The name of the program's own folders: its files in the system's data folder and the user's
// folder under the configuration home.
inline constexpr const char* kProgramFolderName = "dureravoduv";

// What decides where the program's files are.
struct FolderFacts {
    std::string exeFolder;
    bool portable = false;  // the portable marker, this user's own, lies beside the executable
    // Who may change the executable's folder: only a folder of this user's alone holds its files.
    platform::Owner exeFolderOwner = platform::Owner::Shared;
    // <prefix>/share/<program folder name> for an executable in <prefix>/bin, when it exists and
    // nobody but its owner may change it.
    std::string packageFolder;
    std::string configHome;  // "" when the user's home is unknown
};

struct FolderPlan {
    std::string userFolder;                // the files the program writes
    std::vector<std::string> readFolders;  // language files and documents, first match wins
};

// The package's data folder that an executable folder would have in the installed layout.
std::string packageFolderFor(std::string_view exeFolder);
// The build tree and the portable edition, in a folder of this user's alone, keep everything
// beside the executable. Otherwise the user's files go to the user's folder, over the package's
// (or the executable's folder, when only its owner may change it: that owner could change the
// program itself). A folder a group or everyone may write is never read nor written: anybody
// could have put files there.
FolderPlan planFolders(const FolderFacts& facts);

}  // namespace vt::support
