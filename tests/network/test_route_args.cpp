#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/RouteSwitch.h"
#include "platform/linux/LinuxRouteSwitch.h"

namespace vt::linuxp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Args = std::vector<std::string>;

TEST(RouteArguments, TheBoxAt192_168_1_1OnInterface11) {
    EXPECT_EQ(deleteDefaultRouteArgs("192.168.1.1"),
              (Args{"ip", "-4", "route", "del", "default", "via", "192.168.1.1"}));
    // Interface 11 reaches the command by its name; the metric is the deleted route's.
    EXPECT_EQ(addDefaultRouteArgs("192.168.1.1", "enp0s11", 100),
              (Args{"ip", "-4", "route", "add", "default", "via", "192.168.1.1", "dev", "enp0s11",
                    "metric", "100"}));
}

// Gateway texts come from a settings file anyone may have edited.
const char* const kBadGateways[] = {
    "1.2.3.4; rm -rf /", "999.1.1.1",  "",          "1.2.3",
    "1.2.3.4.5",         " 1.2.3.4",   "1.2.3.4 ",  "01.2.3.4",
    "1.2.3.-4",          "+1.2.3.4",   "1..3.4",    "1.2.3.4\n",
    "$(reboot)",         "0x7f.0.0.1", "1.2.3.256", "1234.1.1.1",
    "1.2.3.4/24",        "a.b.c.d",    "dev lo",
};

TEST(RouteArguments, NoOtherTextThanADottedAddressEverReachesAnArgumentList) {
    for (const char* bad : kBadGateways) {
        EXPECT_FALSE(platform::parseDottedIpv4(bad)) << bad;
        EXPECT_FALSE(deleteDefaultRouteArgs(bad)) << bad;
        EXPECT_FALSE(addDefaultRouteArgs(bad, "eth0", 100)) << bad;
    }
    EXPECT_FALSE(addDefaultRouteArgs("192.168.1.1", "", 100));
}

TEST(RouteArguments, DottedAddressesParseToTheirValue) {
    struct Case {
        const char* text;
        platform::Ipv4 value;
    } cases[] = {{"192.168.1.1", 0xC0A80101},
                 {"0.0.0.0", 0},
                 {"255.255.255.255", 0xFFFFFFFF},
                 {"10.0.100.9", 0x0A006409},
                 {"127.0.0.1", 0x7F000001}};
    for (auto& c : cases) EXPECT_EQ(platform::parseDottedIpv4(c.text), c.value) << c.text;
}

TEST(IpConfigWindow, TheTerminalRunsAFixedScriptThatWaitsForEnter) {
    Args a = ipConfigTerminalArgs("/usr/bin/xterm");
    ASSERT_EQ(a.size(), 5u);
    EXPECT_THAT(Args(a.begin(), a.begin() + 4),
                ElementsAre("/usr/bin/xterm", "-e", "/bin/sh", "-c"));
    EXPECT_THAT(a[4], HasSubstr("ip -4 addr"));
    EXPECT_THAT(a[4], HasSubstr("read -r"));
}

TEST(IpConfigWindow, TheTerminalIsLookedForInOrderOfPreferenceOnPath) {
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path() / ("vt-path-" + std::to_string(::getpid()));
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    auto make = [](const fs::path& p, bool executable) {
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), executable ? 0755 : 0644);
    };
    make(base / "a" / "xterm", true);
    make(base / "a" / "x-terminal-emulator", false);
    make(base / "b" / "x-terminal-emulator", true);
    const std::vector<std::string> names = {"x-terminal-emulator", "xterm"};
    const std::string a = (base / "a").string(), b = (base / "b").string();
    EXPECT_EQ(findOnPath(names, a + ":" + b), b + "/x-terminal-emulator");
    EXPECT_EQ(findOnPath(names, a), a + "/xterm");
    EXPECT_EQ(findOnPath(names, "relative:" + (base / "none").string()), "");
    EXPECT_EQ(findOnPath(names, ""), "");
    fs::remove_all(base);
}

}  // namespace
}  // namespace vt::linuxp
