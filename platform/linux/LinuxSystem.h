#pragma once

#include "platform/System.h"

namespace vt::linuxp {

class LinuxSystem : public platform::System {
public:
    std::optional<bool> isAdministrator() override;
    std::string executablePath() override;
    bool fileExists(const std::string& path) override;
    bool copyFile(const std::string& from, const std::string& to) override;
    bool folderExists(const std::string& path) override;
    bool canWriteFolder(const std::string& path) override;
    bool makeFolder(const std::string& path) override;
    std::string configHome() override;
    std::string osName() override;
    platform::LocalDateTime localNow() override;
    [[noreturn]] void exitProcess(int code) override;
};

// The administrator test on capability sets: both network capabilities must be effective.
bool hasNetworkAdminCapabilities(unsigned long long effectiveMask);
// PRETTY_NAME (else NAME) of an os-release text; "" when it has neither.
std::string osReleaseName(const std::string& osReleaseText);
// The configuration folder from XDG_CONFIG_HOME and the home folder; relative values do not count.
std::string configHomeOf(const char* xdgConfigHome, const char* home);

}  // namespace vt::linuxp
