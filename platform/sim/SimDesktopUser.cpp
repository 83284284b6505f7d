/*
 * Keeps autostart entries as real files under the given home and counts the changes that succeed.
 * Writing and removing look at refuse_ first, so a refused call leaves both disk and counters
 * alone; reading ignores that switch.
 */
#include "platform/sim/SimDesktopUser.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vt::sim {

namespace fs = std::filesystem;

SimDesktopUser::SimDesktopUser(std::string home)
    : folder_((fs::path(home) / ".config" / "autostart").string()) {}

std::string SimDesktopUser::autostartFolder() {
    return known_ ? folder_ : std::string();
}

bool SimDesktopUser::entryExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

bool SimDesktopUser::writeEntry(const std::string& path, const std::string& contents) {
    if (refuse_) return false;
    const fs::path file = fs::path(path);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    // Flushing before the check brings out write errors still hidden by the buffer, so a failed
    // write is not counted.
    if (!out.flush()) return false;
    ++writes;
    return true;
}

bool SimDesktopUser::removeEntry(const std::string& path) {
    if (refuse_) return false;
    std::error_code ec;
    // A missing entry also gives false here, without an error, and is not counted.
    if (!fs::remove(fs::path(path), ec)) return false;
    ++removals;
    return true;
}

std::map<std::string, std::string> SimDesktopUser::entries() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // With ec, a folder not made yet yields an empty map instead of an exception.
    for (auto& e : fs::directory_iterator(fs::path(folder_), ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out[e.path().filename().string()] = ss.str();
    }
    return out;
}

}  // namespace vt::sim
