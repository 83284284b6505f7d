#include "platform/sim/SimSystem.h"

#include <chrono>
#include <filesystem>

#include "platform/sim/SimLoop.h"

namespace vt::sim {

namespace fs = std::filesystem;

bool SimSystem::fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::u8path(path), ec);
}

bool SimSystem::copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    bool ok = fs::copy_file(fs::u8path(from), fs::u8path(to), ec);
    if (ok) ++copies;
    return ok && !ec;
}

bool SimSystem::folderExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::u8path(path), ec);
}

bool SimSystem::canWriteFolder(const std::string& path) {
    return folderExists(path) && !readOnlyFolders.count(path);
}

bool SimSystem::makeFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::u8path(path), ec);
    return folderExists(path);
}

platform::LocalDateTime SimSystem::localNow() {
    using namespace std::chrono;
    auto day0 =
        sys_days{year{start.year} / month{unsigned(start.month)} / day{unsigned(start.day)}};
    auto t = day0 + hours{start.hour} + minutes{start.minute} + seconds{start.second} +
             seconds{loop_.nowMs() / 1000};
    auto d = floor<days>(t);
    year_month_day ymd{d};
    hh_mm_ss hms{t - d};
    return {int(ymd.year()),          int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count())};
}

bool SimInstanceLock::acquire(const std::string& title, std::function<void()> comeForward) {
    auto it = session_->holders.find(title);
    if (it != session_->holders.end()) {
        if (it->second) it->second();
        return false;
    }
    session_->holders[title] = std::move(comeForward);
    return true;
}

}  // namespace vt::sim
