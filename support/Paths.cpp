/*
 * Splits and joins path strings and, from them, chooses the folders the program writes to and
 * reads from. Nothing here touches the disk: planFolders decides from facts its caller gathered,
 * and packageFolderFor only derives a name.
 */
#include "support/Paths.h"

namespace vt::support {

std::string NomDeFichier(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string NomSansExtension(std::string_view path) {
    std::string name = NomDeFichier(path);
    // The first dot cuts, not the last: "a.tar.gz" gives "a", and ".ini" gives "".
    auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string folderOf(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += '/';
    out += name;
    return out;
}

std::string packageFolderFor(std::string_view exeFolder) {
    std::string prefix(exeFolder);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // "/usr/bin/" gives "/usr/share/dureravoduv"; "/bin" leaves an empty prefix and gives
    // "/share/dureravoduv".
    if (NomDeFichier(prefix) != "bin") return "";
    prefix = folderOf(prefix);
    return prefix + "/share/" + kProgramFolderName;
}

FolderPlan planFolders(const FolderFacts& facts) {
    const std::string& exe = facts.exeFolder;
    const bool own = facts.exeFolderOwner == platform::Owner::User;
    // Root owns the installed program's folder too: its data folder beside it says it was
    // installed, and only the marker makes that layout portable.
    const bool installed = !facts.packageFolder.empty();
    if (own && (facts.portable || !installed)) return {exe, {exe}};
    // joinPath turns an empty folder into the root, so an unknown home falls back to the
    // executable's folder.
    const std::string user =
        facts.configHome.empty() ? exe : joinPath(facts.configHome, kProgramFolderName);
    FolderPlan plan{user, {user}};
    // The executable's folder is not listed twice when it already is the user folder.
    if (installed)
        plan.readFolders.push_back(facts.packageFolder);
    else if (facts.exeFolderOwner != platform::Owner::Shared && exe != user)
        plan.readFolders.push_back(exe);
    return plan;
}

}  // namespace vt::support
