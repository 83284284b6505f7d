#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/System.h"

namespace vt::linuxos {

// The start-up test must answer before the window exists, whatever the bus does.
inline constexpr int kAdministratorCallTimeoutMs = 3000;

class LinuxSystem : public platform::System {
  public:
    // busAddress: where NetworkManager is asked; "" for the system bus.
    explicit LinuxSystem(std::string busAddress = "",
                         int callTimeoutMs = kAdministratorCallTimeoutMs);

    // Root; or NetworkManager lets this user control the network outright and the ICMP datagram
    // socket opens. Nothing when NetworkManager cannot be asked.
    std::optional<bool> isAdministrator() override;
    std::string executablePath() override;
    bool fileExists(const std::string& path) override;
    bool copyFile(const std::string& from, const std::string& to) override;
    bool folderExists(const std::string& path) override;
    bool canWriteFolder(const std::string& path) override;
    bool makeFolder(const std::string& path) override;
    std::string configHome() override;
    platform::Owner ownerOf(const std::string& path) override;
    platform::Owner holdFolder(const std::string& path) override;
    std::optional<std::string> readFile(const std::string& path) override;
    std::vector<std::string> fileNames(const std::string& folder) override;
    bool replaceFile(const std::string& path, const std::string& content) override;
    std::optional<platform::FileVersion> appendFile(
        const std::string& path, const std::string& content,
        const std::optional<platform::FileVersion>& expected) override;
    std::string makePrivateFile(const std::string& folder, const std::string& name) override;
    bool removeFile(const std::string& path) override;
    std::string osName() override;
    platform::LocalDateTime localNow() override;
    std::optional<platform::FileVersion> settledVersion(const std::string& path) override;
    [[noreturn]] void exitProcess(int code) override;

  private:
    struct Held;
    // The held folder of a file's path, or nothing; name receives the file's name in it.
    const Held* heldFor(const std::string& path, std::string& name) const;

    std::string busAddress_;
    int timeoutMs_;
    // By the path they were held under. Only the user-interface thread reads files.
    std::map<std::string, std::shared_ptr<Held>> held_;
};

// The administrator rule. networkControl is NetworkManager's answer for
// org.freedesktop.NetworkManager.network-control ("yes", "auth", "no"), nothing when it could not
// be had. Only "yes" will do: "auth" would mean a password prompt in the middle of a drop, when
// the tunnel must be redialled or the default routes taken away at once.
bool administratorRule(bool root, const std::optional<std::string>& networkControl,
                       bool echoSocket);
// NetworkManager's answer for network-control on the bus at busAddress ("" for the system bus);
// nothing when it is absent, the call fails or no answer comes within timeoutMs.
std::optional<std::string> networkControlPermission(const std::string& busAddress, int timeoutMs);
// Whether this process may open the ICMP datagram socket the echo probes use.
bool echoSocketOpens();
// PRETTY_NAME (else NAME) of an os-release text; "" when it has neither.
std::string osReleaseName(const std::string& osReleaseText);
// The configuration folder from XDG_CONFIG_HOME and the home folder; relative values do not count.
// The home folder must be this user's (see homeFolder), and so must XDG_CONFIG_HOME when it is
// there: a root started through sudo keeps the user's variables.
std::string configHomeOf(const char* xdgConfigHome, const char* home);

}  // namespace vt::linuxos
