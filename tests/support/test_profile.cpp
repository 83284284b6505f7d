/*
 * Holds the reading, writing and listing of ini files to the Windows profile rules, byte for byte
 * and on real files in a temporary folder. put() lays down raw bytes, profileWrite writes a ".tmp"
 * beside the file and renames it over the old one, and bytes() and tree() then show the content
 * and what else was left. Names and values go in and come out as UTF-8 but are stored in
 * Windows-1252 where that can hold them. Failures are reported by a false or empty result, and the
 * tests check that the old file survives them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/LinuxSystem.h"
#include "platform/linux/OwnPaths.h"
#include "support/ProfileFile.h"

using namespace vt::support;
namespace fs = std::filesystem;

namespace {

class ProfileFile : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("vt-profile-" + std::to_string(std::random_device{}()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
    }
    void TearDown() override {
        // The fault outlives the test that set it. TearDown runs even when a failed ASSERT has
        // left the test early, so the next test starts without it.
        vt::linuxos::setReplaceFaultForTest({});
        std::error_code ec;
        // Entries cannot be removed from a folder its owner may not write, so the rights come back
        // before the removal.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    std::string path(const std::string& name) const { return (root_ / name).string(); }

    static void put(const std::string& file, const std::string& bytes) {
        // Replaces what the file held. The unnamed stream is closed at the end of the statement,
        // so the bytes are on disk when put() returns.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every path under the folder, so a test sees a stray temporary or a created folder.
    std::vector<std::string> tree() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            names.push_back(fs::relative(e.path(), root_).string());
        }
        // The iterator's order is unspecified, and the tests compare with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    vt::linuxos::LinuxSystem system_;
};

// Shared by the tests of reading and of key listing, so a line added here can change both. It
// mixes CR LF with LF, blanks around names and values, paired and unpaired quotes, a doubled key,
// and a second section whose name differs from the first in case alone.
const std::string kSample =
    "; settings\r\n"
    "orphan=before any section\r\n"
    "[Divers]\r\n"
    "Log de d\xE9"
    "connexions=1\r\n"
    "  Widget Top  =  1200  \r\n"
    "Texte=D\xE9"
    "connect\xE9 \x80\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "Lone=\"\r\n"
    "Inner=\"a\"b\"\r\n"
    "Empty=\r\n"
    "no equals sign here\r\n"
    ";Comment=hidden\r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    "\r\n"
    "[ Param\xE8tres du VPN ]\n"
    "Adresse IP=10.8.0.6\n"
    "[divers]\r\n"
    "Later=only in the second section of that name\r\n";

TEST_F(ProfileFile, ReadsAsWindowsDoes) {
    // An empty optional means no such key, while "Empty=" gives an empty text, and callers can
    // tell the two apart. One matching pair of quotes is taken off and the blanks inside stay.
    // Quotes that do not match, a lone one and those further in are kept. "Later" is not found
    // because the search ends with the first section of that name.
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"Divers", "Log de d\u00E9connexions", "1"},
        {"DIVERS", "LOG DE D\u00C9CONNEXIONS", "1"},
        {"divers", "widget top", "1200"},
        {"Divers", "Texte", "D\u00E9connect\u00E9 \u20AC"},
        {"Divers", "Quoted", "  spaced  "},
        {"Divers", "Single", "x"},
        {"Divers", "Mixed", "\"x'"},
        {"Divers", "Lone", "\""},
        {"Divers", "Inner", "a\"b"},
        {"Divers", "Empty", ""},
        {"Divers", "Twice", "first"},
        {"Divers", "no equals sign here", std::nullopt},
        {"Divers", ";Comment", std::nullopt},
        {"Divers", "Later", std::nullopt},
        {"Divers", "Absent", std::nullopt},
        {"Param\u00E8tres du VPN", "Adresse IP", "10.8.0.6"},
        {"Absent", "Twice", std::nullopt},
    };
    const std::string file = path("VPN Tessavon.ini");
    put(file, kSample);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(profileRead(file, c.section, c.key), c.value);
    }
    // A file that does not exist reads like a key that does not exist.
    EXPECT_EQ(profileRead(path("absent.ini"), "Divers", "Twice"), std::nullopt);
}

TEST_F(ProfileFile, WritesIntoTheRightPlaceLeavingTheRestAsItWas) {
    // A rewrite keeps the line's own ending and the file's spelling of the key, but drops the
    // blanks around name and value. A new key goes after the last key of its section, ahead of
    // trailing comments and blank lines, or right below the header if there is none. Added lines
    // end in CR LF even in an LF file, and a last line without an end gets one first.
    const struct {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    } cases[] = {
        {"rewrite in place", "[A]\r\nk1=old\r\nk2=x\r\n\r\n[B]\r\nk1=b\r\n", "A", "k1",
         "[A]\r\nk1=new\r\nk2=x\r\n\r\n[B]\r\nk1=b\r\n"},
        {"rewrite keeps the file's spelling of the name", "[A]\r\nKey=old\r\n", "a", "KEY",
         "[A]\r\nKey=new\r\n"},
        {"rewrite of a blank-padded LF line", "[A]\n  k = old value  \nz=1\n", "A", "k",
         "[A]\nk=new\nz=1\n"},
        {"rewrite of a last line without line end", "[A]\r\nz=1\r\nk=old", "A", "k",
         "[A]\r\nz=1\r\nk=new"},
        {"rewrite of the first of two equal keys", "[A]\r\nk=1\r\nk=2\r\n", "A", "k",
         "[A]\r\nk=new\r\nk=2\r\n"},
        {"new key before the blank line of the next section",
         "[A]\r\nk1=1\r\n; note\r\n\r\n[B]\r\nk=2\r\n", "A", "k",
         "[A]\r\nk1=1\r\nk=new\r\n; note\r\n\r\n[B]\r\nk=2\r\n"},
        {"new key in an empty section", "[A]\r\n\r\n[B]\r\nb=2\r\n", "A", "k",
         "[A]\r\nk=new\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key at the end of a file without line end", "[A]\r\nk1=1", "A", "k",
         "[A]\r\nk1=1\r\nk=new\r\n"},
        {"new key in an LF file", "[A]\nk1=1\n[B]\n", "A", "k", "[A]\nk1=1\nk=new\r\n[B]\n"},
        {"new key goes to the first section of the name", "[A]\r\na=1\r\n[B]\r\n[a]\r\nk=old\r\n",
         "A", "k", "[A]\r\na=1\r\nk=new\r\n[B]\r\n[a]\r\nk=old\r\n"},
        {"new section in an empty file", "", "S", "k", "[S]\r\nk=new\r\n"},
        {"new section at the end", "[A]\r\na=1\r\n", "S", "k", "[A]\r\na=1\r\n[S]\r\nk=new\r\n"},
        {"new section after a last line without line end", "[A]\r\na=1", "S", "k",
         "[A]\r\na=1\r\n[S]\r\nk=new\r\n"},
    };
    const std::string file = path("VPN Tessavon.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(file, c.before);
        ASSERT_TRUE(profileWrite(system_, file, c.section, c.key, "new"));
        EXPECT_EQ(bytes(file), c.after);
        // Reading back shows that the write changed the very line a reader finds, which matters
        // where a key or section occurs twice.
        EXPECT_EQ(profileRead(file, c.section, c.key), "new");
    }
}

TEST_F(ProfileFile, FirstWriteCreatesTheFileInWindows1252) {
    // The file's name stays UTF-8 on disk, as tree() shows, while its content is Windows-1252.
    const std::string file = path("D\u00E9connexions.log");
    const char* section = "Param\u00E8tres du VPN";
    // The semicolon inside the name must not turn the line into a comment. It has that meaning at
    // the start of a line.
    const char* key = "N\u00B0 connexion choisis ; listConnexionsReseaux.ListIndex";

    ASSERT_TRUE(profileWrite(system_, file, section, key, "2"));
    EXPECT_EQ(tree(), std::vector<std::string>{"D\xC3\xA9"
                                               "connexions.log"});
    EXPECT_EQ(bytes(file),
              "[Param\xE8tres du VPN]\r\n"
              "N\xB0 connexion choisis ; listConnexionsReseaux.ListIndex=2\r\n");

    ASSERT_TRUE(profileWrite(system_, file, section, "Adresse IP", "10.8.0.6"));
    // È must match è for this to replace the 2 in place. Without that a second section would be
    // added at the end.
    ASSERT_TRUE(profileWrite(system_, file, "PARAM\u00C8TRES DU VPN", key, "3"));
    EXPECT_EQ(bytes(file),
              "[Param\xE8tres du VPN]\r\n"
              "N\xB0 connexion choisis ; listConnexionsReseaux.ListIndex=3\r\n"
              "Adresse IP=10.8.0.6\r\n");
    EXPECT_EQ(profileRead(file, section, key), "3");
    // The rewritten key keeps its place before the one added after it.
    EXPECT_EQ(profileKeys(file, section), (std::vector<std::string>{key, "Adresse IP"}));
}

TEST_F(ProfileFile, WhatWindows1252CannotHoldIsStoredAsUtf8) {
    const std::string file = path("VPN Tessavon.ini");
    const char* section = "S \u2192";  // →
    // The emoji does not fit the code page, so the whole key goes to UTF-8 with it: its é is
    // stored as C3 A9, while the é in the value of "Texte" is the single byte E9.
    const char* key = "Cl\u00E9 \U0001F600";
    const char* value = "/home/\u7528\u6237/bin/client";
    ASSERT_TRUE(profileWrite(system_, file, section, key, value));
    ASSERT_TRUE(profileWrite(system_, file, section, "Texte", "D\u00E9connect\u00E9 \u20AC"));
    // Each name and value on its own: the one the code page holds stays in it.
    EXPECT_EQ(bytes(file),
              "[S \xE2\x86\x92]\r\n"
              "Cl\xC3\xA9 \xF0\x9F\x98\x80=/home/\xE7\x94\xA8\xE6\x88\xB7/bin/client\r\n"
              "Texte=D\xE9"
              "connect\xE9 \x80\r\n");
    EXPECT_EQ(profileRead(file, section, key), value);
    // Case is ignored in names stored as UTF-8 as well, accented letters included.
    EXPECT_EQ(profileRead(file, "s \u2192", "CL\u00C9 \U0001F600"), value);
    EXPECT_EQ(profileKeys(file, section), (std::vector<std::string>{key, "Texte"}));

    // The encoding is chosen anew at each write, so this value returns to the code page while the
    // key on the same line remains UTF-8.
    ASSERT_TRUE(profileWrite(system_, file, section, key, "C:\\caf\u00E9.exe"));
    EXPECT_EQ(profileRead(file, section, key), "C:\\caf\u00E9.exe");
    EXPECT_NE(bytes(file).find("=C:\\caf\xE9.exe\r\n"), std::string::npos)
        << "back in Windows-1252";
}

TEST_F(ProfileFile, ALineBreakOrNulInANameOrValueIsRefused) {
    const std::string file = path("VPN Tessavon.ini");
    const std::string before = "[A]\r\nk=old\r\n";
    put(file, before);
    // A break inside a value would end its line, and the rest would be read as lines of their own:
    // the first case would bring in a [Divers] section with a key. The same goes for a break in a
    // key or section name.
    const struct {
        // Strings with a length, because the NUL case needs one: built from a plain literal it
        // would stop at the zero and become the valid value "x".
        std::string section, key, value;
    } cases[] = {
        {"A", "k", "x\r\n[Divers]\r\nBouton croix pour r\u00E9duire=1"},
        {"A", "k", "x\ny"},
        {"A", "k", "x\ry"},
        {"A", "k", std::string("x\0y", 3)},
        {"A", "k\nz", "v"},
        {"A]\r\n[B", "k", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_FALSE(profileWrite(system_, file, c.section, c.key, c.value));
        EXPECT_EQ(bytes(file), before);
    }
    // The refusal comes without a stray temporary as well.
    EXPECT_EQ(tree(), std::vector<std::string>{"VPN Tessavon.ini"});
}

TEST_F(ProfileFile, WriteKilledHalfWayLeavesTheOldFile) {
    const std::string file = path("VPN Tessavon.ini");
    const std::string before = "[A]\r\nk=old\r\n";
    put(file, before);

    std::vector<std::string> atFault;
    // Called once the temporary is there and before the rename. It notes what the folder holds at
    // that moment, then throws to break the write off.
    vt::linuxos::setReplaceFaultForTest([&] {
        atFault = tree();
        throw std::runtime_error("killed");
    });
    // The exception does not reach the caller, who sees an ordinary failed write.
    EXPECT_FALSE(profileWrite(system_, file, "A", "k", "new"));
    EXPECT_EQ(atFault, (std::vector<std::string>{"VPN Tessavon.ini", "VPN Tessavon.ini.tmp"}))
        << "the temporary stands beside the file before the rename";
    EXPECT_EQ(bytes(file), before);
    // Unlike a real kill, an exception lets the writer clean up, so here the temporary is gone.
    EXPECT_EQ(tree(), std::vector<std::string>{"VPN Tessavon.ini"});

    // Must be cleared first, or the write below would break off at the same point.
    vt::linuxos::setReplaceFaultForTest({});
    EXPECT_TRUE(profileWrite(system_, file, "A", "k", "new"));
    EXPECT_EQ(bytes(file), "[A]\r\nk=new\r\n");
    EXPECT_EQ(tree(), std::vector<std::string>{"VPN Tessavon.ini"});
}

TEST_F(ProfileFile, TheNextWriteTakesOverWhatAKilledWriteLeft) {
    const std::string file = path("VPN Tessavon.ini");
    put(file, "[A]\r\nk=old\r\n");
    // Where the link of the second case points. Writing through that link would change this file.
    put(path("elsewhere"), "not ours");
    const struct {
        const char* what;
        // Receives the path of the temporary and leaves something there, as a killed write might.
        std::function<void(const std::string&)> leave;
    } cases[] = {
        {"half a temporary", [](const std::string& tmp) { put(tmp, "[A]\r\nk=ha"); }},
        {"a link", [&](const std::string& tmp) { fs::create_symlink(path("elsewhere"), tmp); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.leave(path("VPN Tessavon.ini.tmp"));
        // The case's own description serves as the value, so the second write cannot pass on the
        // content left by the first.
        ASSERT_TRUE(profileWrite(system_, file, "A", "k", c.what));
        EXPECT_EQ(bytes(file), std::string("[A]\r\nk=") + c.what + "\r\n");
        EXPECT_EQ(tree(), (std::vector<std::string>{"VPN Tessavon.ini", "elsewhere"}));
        // The link has to be replaced, not followed: the list above shows it gone, and this shows
        // its target untouched.
        EXPECT_EQ(bytes(path("elsewhere")), "not ours");
    }
}

TEST_F(ProfileFile, UnwritablePlaceFailsAndCreatesNothing) {
    put(path("plain.txt"), "x");
    fs::create_directory(path("adir"));
    const auto before = tree();
    // A parent that does not exist, a parent that is a plain file, and a folder standing where the
    // file should be. The unchanged tree shows that no missing parent was created.
    for (const char* where : {"missing/VPN Tessavon.ini", "plain.txt/VPN Tessavon.ini", "adir"}) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(profileWrite(system_, path(where), "A", "k", "v"));
        EXPECT_EQ(tree(), before);
    }
    EXPECT_EQ(bytes(path("plain.txt")), "x");
}

TEST_F(ProfileFile, PermissionsThatForbidWritingAreObeyed) {
    const std::string locked = path("locked");
    const std::string readOnly = path("read-only.ini");
    fs::create_directory(locked);
    put(readOnly, "[A]\r\nk=old\r\n");
    fs::permissions(readOnly, fs::perms::owner_read);
    // Set after the folder and the file are in place, and without the right to write, so nothing
    // can be created inside.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Gives the rights back however the test is left, by the skip or a failed check too. TearDown
    // restores them for the root folder alone.
    struct Unlock {
        std::string dir;
        ~Unlock() { fs::permissions(dir, fs::perms::owner_all); }
    } unlock{locked};
    // Tries a real write instead of asking who the user is: root, for one, gets past these
    // permissions, and the refusals below would then not occur.
    if (std::ofstream(locked + "/probe")) {
        fs::remove(locked + "/probe");
        GTEST_SKIP() << "this user writes regardless of permissions";
    }

    const auto before = tree();
    EXPECT_FALSE(profileWrite(system_, locked + "/VPN Tessavon.ini", "A", "k", "v"));
    // The folder around this file is writable, and a rename needs no more than that. The file's
    // own permissions therefore have to be checked before it is replaced.
    EXPECT_FALSE(profileWrite(system_, readOnly, "A", "k", "v"));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(bytes(readOnly), "[A]\r\nk=old\r\n");
}

TEST_F(ProfileFile, ListsTheKeysOfASectionInFileOrder) {
    const std::string file = path("VPN Tessavon.ini");
    put(file, kSample);
    // The header in the file has blanks inside its brackets and another case, and still matches.
    EXPECT_EQ(profileKeys(file, "param\u00E8tres du vpn"), std::vector<std::string>{"Adresse IP"});
    // Names come in the file's spelling without the blanks around them. The doubled key is listed
    // twice, the comment and the line without an equals sign are passed over, and "Later" is
    // missing because it stands in the second section of that name.
    EXPECT_EQ(
        profileKeys(file, "Divers"),
        (std::vector<std::string>{"Log de d\u00E9connexions", "Widget Top", "Texte", "Quoted",
                                  "Single", "Mixed", "Lone", "Inner", "Empty", "Twice", "Twice"}));
    // An absent section and an absent file both give an empty list, so the result does not tell
    // them apart.
    EXPECT_TRUE(profileKeys(file, "Absent").empty());
    EXPECT_TRUE(profileKeys(path("absent.ini"), "Divers").empty());
}

}  // namespace
