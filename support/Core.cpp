/*
 * Settles where the program writes and where it looks for its files, then answers path, edition
 * and address questions from that. settleFolders gathers facts from the platform, lets planFolders
 * choose, and stores the result in userFolder and readFolders, which file and readableFile then
 * use. Until it has run, both hold just the program folder given to the constructor.
 */
#include "support/Core.h"

#include "support/IniFiles.h"
#include "support/Paths.h"

namespace vt::support {

void Core::settleFolders() {
    FolderFacts facts;
    facts.exeFolder = programFolder;
    facts.portable = portable();
    facts.exeFolderOwner = platform.system.ownerOf(programFolder);
    // The package folder becomes a fact only when it has a name, exists and is not owned as
    // Shared; otherwise the field keeps its default.
    const std::string package = packageFolderFor(programFolder);
    if (!package.empty() && platform.system.folderExists(package) &&
        platform.system.ownerOf(package) != platform::Owner::Shared)
        facts.packageFolder = package;
    facts.configHome = platform.system.configHome();
    FolderPlan plan = planFolders(facts);
    userFolder = std::move(plan.userFolder);
    readFolders = std::move(plan.readFolders);
    // The settings write nothing until they are changed, and then they need somewhere to go.
    if (userFolder != programFolder && !platform.system.folderExists(userFolder))
        platform.system.makeFolder(userFolder);
}

std::string Core::file(const std::string& name) const {
    return joinPath(userFolder, name);
}

std::string Core::readableFile(const std::string& name) const {
    // Folder order is priority: the first hit wins. The fallback path may name no existing file,
    // so callers must cope with a failed open.
    for (const auto& folder : readFolders) {
        std::string path = joinPath(folder, name);
        if (platform.system.fileExists(path)) return path;
    }
    return joinPath(readFolders.empty() ? userFolder : readFolders.back(), name);
}

bool Core::portable() const {
    // A marker anybody could have put there makes no portable edition.
    const std::string marker = joinPath(programFolder, kPortableMarker);
    return platform.system.fileExists(marker) &&
           platform.system.ownerOf(marker) == platform::Owner::User &&
           platform.system.ownerOf(programFolder) == platform::Owner::User;
}

std::string Core::version() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

std::string Core::siteAddress() const {
    std::string v = ReadINI(*this, kSectionAddresses, kKeySiteAddress);
    return v.empty() ? kDefaultSiteAddress : v;
}

}  // namespace vt::support
