#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    bool portable = false;           // the portable marker lies beside the executable
    bool exeFolderWritable = false;  // this user may write beside the executable
    // <prefix>/share/<program folder name> for an executable in <prefix>/bin, when it exists.
    std::string packageFolder;
    std::string configHome;  // "" when the user's home is unknown
};

struct FolderPlan {
    std::string userFolder;                // the files the program writes
    std::vector<std::string> readFolders;  // language files and documents, first match wins
};

// The package's data folder that an executable folder would have in the installed layout.
std::string packageFolderFor(std::string_view exeFolder);
// An installed program keeps the user's files in the user's folder and reads the package's
// beneath them; the build tree and the portable edition keep everything beside the executable.
FolderPlan planFolders(const FolderFacts& facts);

}  // namespace vt::support
