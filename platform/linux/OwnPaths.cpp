#include "platform/linux/OwnPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vt::linuxos {

platform::Owner ownerOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return platform::Owner::Other;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return platform::Owner::Other;
    if (st.st_uid == ::geteuid()) return platform::Owner::User;
    return st.st_uid == 0 ? platform::Owner::System : platform::Owner::Other;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        struct stat st {};
        if (::stat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return home;
    }
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir &&
        *pw.pw_dir == '/')
        return pw.pw_dir;
    return "";
}

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool makePrivateFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (auto at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string level = path.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return isPrivateFolder(path);
}

}  // namespace vt::linuxos
