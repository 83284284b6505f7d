/*
 * Builds the text of a desktop entry that starts a program at log-on, and writes or removes it
 * through core_.platform.desktopUser. Creating and deleting both get their path from entryPath, so
 * the same name and folder number lead to the same file. An empty string is the refusal signal of
 * the path and entry helpers, and the public methods turn it into false before anything is written
 * or removed.
 */
#include "support/Shortcut.h"

#include <algorithm>

#include "platform/DesktopUser.h"
#include "support/Paths.h"

namespace vt::support {

namespace {

bool hasControlCharacter(const std::string& s) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and would
    // count as control characters.
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A name is one file of the folder, nothing more.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !hasControlCharacter(name);
}

}  // namespace

std::string ShortcutTarget(const Core& core) {
    // The program that is running, wherever it was started from: an installed one, a build, or
    // a copy under another letter case.
    return core.platform.system.executablePath();
}

std::string SharedTargetFolder(const Core& core, const std::string& target) {
    const std::string folder = folderOf(target);
    const platform::Owner owner = core.platform.system.ownerOf(folder.empty() ? "/" : folder);
    return owner == platform::Owner::User || owner == platform::Owner::System ? "" : folder;
}

std::string ExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The line is itself a string value, whose own escape doubles every backslash, and the
    // launcher reads a lone "%" as a field code.
    std::string line;
    // Second pass, over the quoted text: the argument a$b% is "a\$b%" after the first pass and
    // "a\\$b%%" here. One backslash in the argument ends up as four.
    for (char c : quoted) {
        if (c == '\\') line += '\\';
        if (c == '%') line += '%';
        line += c;
    }
    return line;
}

std::string DesktopEntry(const std::string& name, const std::string& target) {
    // A line break in either value would end its line and let the rest be read as further keys of
    // the entry.
    if (hasControlCharacter(name) || hasControlCharacter(target) || target.empty()) return "";
    std::string shownName;
    // Name takes the string escape alone, so a "%" stays single here, unlike in Exec.
    for (char c : name) {
        if (c == '\\') shownName += '\\';
        shownName += c;
    }
    return "[Desktop Entry]\nType=Application\nName=" + shownName +
           "\nExec=" + ExecArgument(target) + "\n";
}

std::string CShortcut::SpecialFolderPath(int csidl) {
    if (csidl != kCsidlStartup) return "";
    return core_.platform.desktopUser.autostartFolder();
}

std::string CShortcut::entryPath(const std::string& strLinkName, int csidl) {
    const std::string folder = SpecialFolderPath(csidl);
    if (folder.empty() || !isPlainFileName(strLinkName)) return "";
    return joinPath(folder, strLinkName + kEntryExtension);
}

bool CShortcut::CreateShortcut(const std::string& sFilePath, const std::string& strLinkName,
                               int CSIDL_FolderDestination) {
    const std::string path = entryPath(strLinkName, CSIDL_FolderDestination);
    if (path.empty()) return false;
    const std::string entry = DesktopEntry(strLinkName, sFilePath);
    // Both checks come before the write, so a refused target leaves an existing entry of that name
    // untouched.
    if (entry.empty() || !SharedTargetFolder(core_, sFilePath).empty()) return false;
    return core_.platform.desktopUser.writeEntry(path, entry);
}

bool CShortcut::DeleteShortcut(const std::string& strLinkName, int CSIDL_FolderDestination) {
    const std::string path = entryPath(strLinkName, CSIDL_FolderDestination);
    if (path.empty()) return false;
    if (!core_.platform.desktopUser.entryExists(path)) return false;
    const bool removed = core_.platform.desktopUser.removeEntry(path);
    // The result is already held in removed, so events handled here cannot alter what is returned.
    core_.platform.loop.processEvents();
    return removed;
}

}  // namespace vt::support
