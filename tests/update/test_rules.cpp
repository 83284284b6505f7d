/*
 * Checks the rules of the update code that need neither a window nor a network, as tables of
 * inputs and expected results. They cover how the proxy is chosen and bypassed, how paths and
 * addresses are taken apart, how a published version is read and compared, and which host settings
 * are accepted. Each row stands alone, so a new case can be added without touching the others.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/QtHttp.h"
#include "support/ErrorReport.h"
#include "update/CDownloader.h"
#include "update/CUpdate.h"

using namespace vt;
using namespace vt::update;

TEST(ProxyRule, TakesTheHttpEntryOfTheManualProxyOnly) {
    struct Case {
        platform::InternetSettings settings;
        std::string proxy;
    } cases[] = {
        {{}, ""},
        {{.proxyEnable = 1, .proxyServer = "proxy:8080"}, "http://proxy:8080"},
        {{.proxyEnable = 1, .proxyServer = "http=proxy:8080;https=other:443"}, "http://proxy:8080"},
        {{.proxyEnable = 1, .proxyServer = "https=other:443;http=proxy:8080"}, "http://proxy:8080"},
        {{.proxyEnable = 0, .proxyServer = "proxy:8080"}, ""},
        {{.proxyServer = "proxy:8080"}, ""},
        {{.proxyEnable = 1, .proxyServer = ""}, ""},
        {{.proxyEnable = 1, .proxyServer = "HTTP://Proxy:3128/"}, "HTTP://Proxy:3128/"},
        // Per-protocol entries without one for http leave http direct, as do empty entries.
        {{.proxyEnable = 1, .proxyServer = "https=other:443;ftp=f:21"}, ""},
        {{.proxyEnable = 1, .proxyServer = "http=;https=other:443"}, ""},
        {{.proxyEnable = 1, .proxyServer = "HTTP://"}, ""},
        {{.proxyEnable = 1, .proxyServer = "http=http:///x;https=other:443"}, ""},
        // A configuration script is not run: such a desktop goes direct.
        {{.autoConfigUrl = "http://wpad/wpad.dat", .proxyEnable = 1, .proxyServer = "p:1"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetProxy(c.settings), c.proxy) << c.settings.proxyServer;
}

TEST(ProxyRule, DesktopSettingsComeFromTheProxyVariables) {
    std::map<std::string, std::string> env;
    auto from = [&] {
        // The variables are looked up through a function, so the test can use a map and leave the
        // real environment alone. A null result stands for a variable that is not set.
        return linuxos::internetSettingsFrom([&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
    };
    auto none = from();
    // Without any variable the setting stays unset instead of becoming 0, and GetProxy treats both
    // as direct.
    EXPECT_FALSE(none.proxyEnable.has_value());
    EXPECT_EQ(GetProxy(none), "");

    env = {{"HTTP_PROXY", "http://upper:1"}, {"NO_PROXY", "b.example"}};
    EXPECT_EQ(GetProxy(from()), "http://upper:1");
    EXPECT_EQ(from().proxyBypass, "b.example");

    env = {{"http_proxy", "lower:2"},
           {"HTTP_PROXY", "http://upper:1"},
           {"no_proxy", "a"},
           {"NO_PROXY", "b"}};
    EXPECT_EQ(GetProxy(from()), "http://lower:2") << "the lower-case name wins";
    EXPECT_EQ(from().proxyBypass, "a");
}

TEST(ProxyRule, BypassListMatchesHostsAndTheirSubdomains) {
    // An entry covers the host itself and names that end in it after a dot, so a.example.org
    // matches example.org but badexample.org does not. A leading dot or "*.", blanks, capitals, a
    // port and the brackets of an IPv6 address make no difference to the match.
    struct Case {
        const char* host;
        const char* list;
        bool direct;
    } cases[] = {
        {"a.example.org", "", false},
        {"a.example.org", "*", true},
        {"a.example.org", "example.org", true},
        {"A.Example.ORG", ".example.org", true},
        {"a.example.org", "*.example.org", true},
        {"example.org", ".example.org", true},
        {"badexample.org", "example.org", false},
        {"a.example.org", "localhost, example.org:8080", true},
        {"127.0.0.1", "localhost,127.0.0.1", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"::1", "[::1]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linuxos::bypassesProxy(c.host, c.list), c.direct) << c.host << " / " << c.list;
}

TEST(Paths, CrackPathSplitsFolderBaseNameAndExtension) {
    // The extension starts at the last dot after the last separator: "a.b.c" gives "a.b" and ".c",
    // while the dot in "/x.d/file" belongs to the folder. Both kinds of slash separate, and the
    // three parts joined together give the path back.
    struct Case {
        const char* path;
        CrackedPath parts;
    } cases[] = {
        {"", {"", "", ""}},
        {"/opt/vt/version.ini", {"/opt/vt/", "version", ".ini"}},
        {"/opt/vt/", {"/opt/vt/", "", ""}},
        {"name", {"", "name", ""}},
        {"a.b.c", {"", "a.b", ".c"}},
        {"/x.d/file", {"/x.d/", "file", ""}},
        {".ini", {"", "", ".ini"}},
        {"C:\\Prog\\v.ini", {"C:\\Prog\\", "v", ".ini"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CrackPath(c.path), c.parts) << c.path;
}

TEST(Paths, CanonicalUrlsAndTheirPaths) {
    // nullopt means the address is refused. In the path, "/a/./b/../v.ini" shrinks to "/a/v.ini"
    // and a blank becomes %20, but the query keeps its blank. UrlPath drops the query and decodes
    // the rest, so %2F stays in the address yet turns into a slash in the path.
    struct Case {
        const char* url;
        std::optional<std::string> canonical;
        const char* path;
    } cases[] = {
        {"http://h/project/v.ini", "http://h/project/v.ini", "/project/v.ini"},
        {"  HTTP://h:81/a/./b/../v.ini ", "http://h:81/a/v.ini", "/a/v.ini"},
        {"http://h", "http://h/", "/"},
        {"http://h/my file.ini?x=a b", "http://h/my%20file.ini?x=a b", "/my file.ini"},
        {"http://h/a%2Fb.ini", "http://h/a%2Fb.ini", "/a/b.ini"},
        {"http://h/dir/", "http://h/dir/", "/dir/"},
        {"version.ini", std::nullopt, ""},
        {"http:///path", std::nullopt, ""},
        {"http://bad host/", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto canonical = CanonicalizeUrl(c.url);
        EXPECT_EQ(canonical, c.canonical) << c.url;
        // A refused address has no path to ask for, so the empty path in those rows is never
        // compared.
        if (canonical) {
            EXPECT_EQ(UrlPath(*canonical), c.path) << c.url;
        }
    }
}

TEST(Version, PublishedVersionAgainstTheRunningOne) {
    // The table is written against this version, so its rows have to be adjusted whenever the
    // program's version changes.
    ASSERT_EQ(support::Core::version(), "1.4.14");
    // The first two numbers are one character each and decide before the revision does: 1.3.99 is
    // older because 3 is below 4, and 2.0.0 is newer although its revision 0 is below 14.
    // Revisions compare as numbers, so 9 is older than 14.
    struct Case {
        const char* published;
        bool newer;
        int revision;
    } cases[] = {
        {"1.4.15", true, 15}, {"1.4.14", false, 14}, {"1.3.99", false, 99},
        {"2.0.0", true, 0},   {"1.5.0", true, 0},    {"1.4.140", true, 140},
        {"1.4.9", false, 9},  {"1-4-15", true, 15},  // characters 2 and 4 are not read
    };
    for (const auto& c : cases) {
        const CUpdate u = VersionFromText(c.published);
        EXPECT_EQ(u.isNewer(), c.newer) << c.published;
        EXPECT_EQ(u.RevisionOnLine(), c.revision) << c.published;
    }
}

TEST(Version, APartThatIsNoNumberIsAFailure) {
    // "1.10.2" fails because only one character is read for the middle number: that takes the 1,
    // skips the 0 and leaves ".2" as the revision, which is no number. 99999 is a number but too
    // large, hence the different error.
    struct Case {
        const char* published;
        std::int32_t number;
    } cases[] = {
        {"", kErrTypeMismatch},       {"1", kErrTypeMismatch},      {"1.4", kErrTypeMismatch},
        {"1.4.", kErrTypeMismatch},   {"1.10.2", kErrTypeMismatch}, {"v1.4.14", kErrTypeMismatch},
        {"1.4.1x", kErrTypeMismatch}, {"1.4.99999", kErrOverflow},
    };
    for (const auto& c : cases) {
        try {
            VersionFromText(c.published);
            ADD_FAILURE() << c.published << " was taken for a version";
        } catch (const support::Failure& f) {
            EXPECT_EQ(f.number, c.number) << c.published;
        }
    }
}

TEST(Addresses, HostSettingsNameAServerAndNothingMore) {
    for (const char* ok :
         {"downloads.tessavon.example.org", "127.0.0.1:8080", "localhost", "a-b.c"})
        EXPECT_TRUE(isHostAndPort(ok)) << ok;
    for (const char* bad : {"", "evil.example/other", "user:pw@host", "host:0", "host:99999",
                            "host:", "a..b", "host?x", "two words", ".lead", "host#x"})
        EXPECT_FALSE(isHostAndPort(bad)) << bad;
}
