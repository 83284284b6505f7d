#include "support/Paths.h"

namespace vt::support {

std::string NomDeFichier(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string NomSansExtension(std::string_view path) {
    std::string name = NomDeFichier(path);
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
    if (NomDeFichier(prefix) != "bin") return "";
    prefix = folderOf(prefix);
    return prefix + "/share/" + kProgramFolderName;
}

FolderPlan planFolders(const FolderFacts& facts) {
    const std::string& exe = facts.exeFolder;
    // Root may write anywhere, so a writable folder alone does not make the installed program's
    // folder the user's: its data folder beside it says it was installed.
    const bool installed = !facts.exeFolderWritable || !facts.packageFolder.empty();
    if (facts.portable || !installed || facts.configHome.empty()) return {exe, {exe}};
    const std::string user = joinPath(facts.configHome, kProgramFolderName);
    return {user, {user, facts.packageFolder.empty() ? exe : facts.packageFolder}};
}

}  // namespace vt::support
