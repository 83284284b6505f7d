#include "support/Core.h"

#include "support/IniFiles.h"
#include "support/Paths.h"

namespace vt::support {

void Core::settleFolders() {
    auto& sys = platform.system;
    // Each folder is looked at once and held: what is read from it later is read from the folder
    // that was looked at, never from one renamed into its place since.
    FolderFacts facts;
    facts.exeFolder = programFolder;
    facts.exeFolderOwner = sys.holdFolder(programFolder);
    facts.portable = portable();
    const std::string package = packageFolderFor(programFolder);
    if (!package.empty() && sys.folderExists(package) &&
        sys.holdFolder(package) != platform::Owner::Shared)
        facts.packageFolder = package;
    facts.configHome = sys.configHome();
    FolderPlan plan = planFolders(facts);
    userFolder = std::move(plan.userFolder);
    readFolders = std::move(plan.readFolders);
    // The settings write nothing until they are changed, and then they need somewhere to go.
    if (userFolder != programFolder && !sys.folderExists(userFolder)) sys.makeFolder(userFolder);
    sys.holdFolder(userFolder);
    // Told once the main window is up: the user looks for the files beside the program.
    refusedFolder = facts.exeFolderOwner == platform::Owner::Shared && facts.packageFolder.empty()
                        ? programFolder
                        : std::string();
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
