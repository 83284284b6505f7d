// Where the program keeps its files: the installed program in the user's configuration folder
// over the package's read-only files, the build tree and the portable edition beside the
// executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/Cp1252.h"
#include "support/DisconnectionLog.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/LangKey.h"
#include "support/Shortcut.h"
#include "tests/harness/SimWorld.h"

using namespace vt;
using testkit::SimWorld;
using testkit::SimWorldOptions;

namespace fs = std::filesystem;

namespace {

// Starts a whole simulated program in a folder layout chosen through SimWorldOptions, then checks
// which files it read and where it wrote. The layout and the files that shape the start have to be
// in place before start(), which settles core.userFolder and the first language; the support
// functions called afterwards work from that state in core. Both paths are relative to the world's
// own folder, and filesUnder compares what lies below them before and after. kPackage goes with an
// executable in usr/bin, whose package data is expected in the share folder next to bin.
constexpr const char* kPackage = "usr/share/dureravoduv";
constexpr const char* kUser = "home/.config/dureravoduv";

// Overwrites just the four fields that make a layout an installed one, so a caller can still set
// others, as the start-up entry test does with exeName.
SimWorldOptions installed(SimWorldOptions o = {}) {
    o.exeFolder = "usr/bin";
    o.langFolder = kPackage;
    o.exeFolderWritable = false;
    o.exeFolderOwner = platform::Owner::System;
    return o;
}

// Reads the package's French file directly, without going through Core, so that an expected text
// does not come from the same folder search that is being tested. The file name is split after
// \xA7 because a hex escape takes in every hex digit that follows, and the "a" of "ais" is one.
std::string packageText(const SimWorld& w, const char* key) {
    return support::ReadLangKey(w.folder.file(std::string(kPackage) + "/Fran\xC3\xA7"
                                                                      "ais.lng"),
                                "Strings", key);
}

// The text is converted but the name is not: the file name stays UTF-8 on disk while the content
// is stored in Windows-1252.
void writeCp1252(const SimWorld& w, const std::string& name, const std::string& utf8) {
    w.folder.write(name, support::utf8ToCp1252(utf8));
}

// Everything below the folder, as paths relative to it.
std::set<std::string> filesUnder(const SimWorld& w, const std::string& sub) {
    std::set<std::string> out;
    // With the error code, a folder that does not exist gives an empty set instead of an
    // exception. Folders themselves are not listed, so an empty one leaves no trace in the result.
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(w.folder.path() / sub, ec))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), w.folder.path() / sub).string());
    return out;
}

}  // namespace

TEST(Folders, InstalledProgramSpeaksFrenchFromThePackageAndWritesOnlyIntoTheUsersFolder) {
    SimWorld w(installed());
    // Taken before start(), so that a file the start itself drops beside the package would show up
    // in the comparison at the end.
    const auto packageBefore = filesUnder(w, "usr");
    ASSERT_FALSE(w.start().has_value());
    auto& core = w.prog().core;
    EXPECT_EQ(core.userFolder, w.folder.file(kUser));
    EXPECT_TRUE(fs::is_directory(w.folder.file(kUser))) << "made at start";
    EXPECT_TRUE(w.tray.balloons().empty()) << "an installed program's files are where they belong";
    EXPECT_EQ(core.lang.sCurrentLanguage,
              "Fran\xC3\xA7"
              "ais")
        << "the package's choice";
    EXPECT_EQ(core.lang.colLangues.size(), 2u);
    auto& hint = w.main()("txtPremierLancement");
    EXPECT_TRUE(hint.visible());
    // Without this check, a package file that could not be read would leave the expected hint as a
    // bare line break, and the comparison below would say little.
    ASSERT_FALSE(packageText(w, "0033").empty());
    EXPECT_EQ(hint.text(), packageText(w, "0033") + "\r\n" + packageText(w, "0034"));

    support::LogDeconnexion(core, true);
    w.main().onCloseRequest(forms::kCloseFromControlMenu);
    EXPECT_FALSE(w.main().loaded());
    // Listed after the window has closed, so that what is saved on the way out counts as well as
    // the log line.
    const auto written = filesUnder(w, kUser);
    EXPECT_TRUE(written.count("VPN Tessavon.ini"));
    EXPECT_TRUE(
        written.count("D\xC3\xA9"
                      "connexions.log"));
    EXPECT_EQ(filesUnder(w, "usr"), packageBefore) << "nothing lands beside the package";
}

TEST(Folders, TheUsersLanguageFilesAndChoiceComeBeforeThePackages) {
    SimWorld w(installed());
    writeCp1252(w,
                std::string(kUser) +
                    "/Fran\xC3\xA7"
                    "ais.lng",
                "[Strings]\r\n0033=\"À moi\"\r\n0034=\"aussi\"\r\n");
    writeCp1252(w, std::string(kUser) + "/Brezhoneg.lng", "[Strings]\r\n0035=\"Degemer\"\r\n");
    ASSERT_FALSE(w.start().has_value());
    auto& core = w.prog().core;
    // Three names from four files: the user's French and Brezhoneg and the package's English. The
    // package's French has the same name as the user's and adds nothing.
    ASSERT_EQ(core.lang.colLangues.size(), 3u) << "the user's French hides the package's";
    EXPECT_EQ(std::count(core.lang.colLangues.begin(), core.lang.colLangues.end(),
                         "Fran\xC3\xA7"
                         "ais"),
              1);
    EXPECT_EQ(w.main()("txtPremierLancement").text(), "À moi\r\naussi");
    // A language comes whole from one file. The user's French holds 0033 and 0034, so 0036 stays
    // empty although a French file in the package exists too.
    EXPECT_EQ(support::GetLangString(core, "0036"), "") << "no key falls through to the package";

    writeCp1252(w, std::string(kUser) + "/LangSetting.ini",
                "[Language]\r\nCurrentLanguage=English\r\n");
    // Emptying the current language makes the next lookup take the choice from LangSetting.ini
    // again. English.lng exists in the package alone, so the user's choice is here answered by a
    // package file.
    core.lang.sCurrentLanguage.clear();
    EXPECT_EQ(support::GetLangString(core, "0035"),
              support::ReadLangKey(w.folder.file(std::string(kPackage) + "/English.lng"), "Strings",
                                   "0035"));
}

TEST(Folders, ASettingsFileCopiedFromWindowsReadsAsItStands) {
    SimWorld w(installed());
    // As Windows writes it: Windows-1252, CR LF, drive paths, -1 for true.
    writeCp1252(w, std::string(kUser) + "/VPN Tessavon.ini",
                "[Paramètres du VPN]\r\nAdresse IP=10.8.0.6\r\nEn cas de problème=-1\r\n"
                "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=192.168.1.1\r\n"
                "[Paramètres des applications]\r\nNombre d'applications=1\r\n"
                "Application1=C:\\Program Files\\qBittorrent\\qbittorrent.exe\r\nCheckbox0=1\r\n");
    ASSERT_FALSE(w.start().has_value());
    const auto& s = w.prog().settings;
    // An existing settings file is also what keeps the first-launch hint hidden, as the next line
    // checks.
    EXPECT_TRUE(s.bIniExists);
    EXPECT_FALSE(w.main()("txtPremierLancement").visible());
    EXPECT_EQ(s.sVpnIP, "10.8.0.6");
    EXPECT_EQ(s.sPasserelleIP, "192.168.1.1");
    EXPECT_TRUE(s.bAdressIPproblem);
    // Applications count from 1 in the file and check boxes from 0, so Application1 and Checkbox0
    // both end up in slot 0. The caption is the file name without drive path and extension, the
    // tag keeps the extension; the backslashes must therefore be taken as separators here too.
    auto& slot = w.main()("chkApplicationSupporte", 0);
    EXPECT_EQ(slot.caption(), "qbittorrent");
    EXPECT_EQ(slot.tag(), "qbittorrent.exe");
    EXPECT_EQ(slot.value(), 1);
}

// The flag inUserFolder gives the expected side: the user's configuration folder, or the folder of
// the executable. Being able to write does not decide it alone: the portable case stays beside the
// executable without write access, and root goes to the user's folder despite having it.
TEST(Folders, BuildTreePortableEditionAndRootRunningTheInstalledProgram) {
    struct Case {
        const char* why;
        SimWorldOptions options;
        bool inUserFolder;
    } cases[] = {
        {"a writable folder of its own", {}, false},
        {"the portable marker in a folder of the user's that it may not write",
         {.exeFolderWritable = false, .portable = true},
         false},
        {"root may write the installed program's folder",
         {.exeFolder = "usr/bin", .langFolder = kPackage},
         true},
        {"a read-only folder without the package's data",
         {.exeFolderWritable = false, .exeFolderOwner = platform::Owner::System},
         true},
    };
    for (auto& c : cases) {
        SimWorld w(c.options);
        ASSERT_FALSE(w.start().has_value()) << c.why;
        auto& core = w.prog().core;
        const std::string exeFolder = w.folder.file(c.options.exeFolder);
        EXPECT_EQ(core.userFolder, c.inUserFolder ? w.folder.file(kUser) : core.programFolder)
            << c.why;
        // Both languages must be found in every layout, also where the settings go to the user's
        // folder while the language files stay beside the executable.
        EXPECT_EQ(core.lang.colLangues.size(), 2u) << c.why;
        EXPECT_FALSE(support::GetLangString(core, "0035").empty()) << c.why;
        support::WriteINI(core, "Divers", "Log de déconnexions", "1");
        // Looks in the user's folder rather than beside the executable, so the same check fits the
        // portable case, whose own folder cannot be written.
        EXPECT_EQ(fs::exists(w.folder.file(std::string(kUser) + "/VPN Tessavon.ini")),
                  c.inUserFolder)
            << c.why;
    }
}

TEST(Folders, StartupEntryAndNoticeFollowTheProgramThatRuns) {
    SimWorld w(installed({.exeName = "dureravoduv"}));
    w.folder.write(std::string(kPackage) + "/Lisez-moi.rtf", "{\\rtf1}");
    ASSERT_FALSE(w.start().has_value());
    auto& core = w.prog().core;
    // The entry has to name the executable under its actual name, here the lower-case one given in
    // the options.
    EXPECT_EQ(support::ShortcutTarget(core), w.folder.file("usr/bin/dureravoduv"));
    EXPECT_EQ(core.readableFile("Lisez-moi.rtf"),
              w.folder.file(std::string(kPackage) + "/Lisez-moi.rtf"));
    // Added while the program runs: readableFile searches the folders again at the call, the
    // user's folder before the package's.
    w.folder.write(std::string(kUser) + "/Lisez-moi.rtf", "{\\rtf1 mine}");
    EXPECT_EQ(core.readableFile("Lisez-moi.rtf"),
              w.folder.file(std::string(kUser) + "/Lisez-moi.rtf"));
}

TEST(Folders, AFolderAnybodyMayChangeIsNeitherReadNorWritten) {
    // As a second local user plants them beside the program: settings that start a program of
    // theirs, a language of theirs with its help link, and the notice.
    const std::string planted[][2] = {
        {"VPN Tessavon.ini",
         "[Autod\xE9marrage]\r\nD\xE9marrer=1\r\nApplications g\xE9r\xE9"
         "es=1\r\n[Param\xE8tres des applications]\r\nNombre d'applications=1\r\n"
         "Application1=/tmp/theirs\r\nCheckbox0=1\r\n"},
        {"LangSetting.ini", "[Language]\r\nCurrentLanguage=Theirs\r\n"},
        {"Theirs.lng", "[Strings]\r\n0035=\"Their text\"\r\n"},
        {"Lisez-moi.html", "<a href=\"http://theirs.example/\">"},
    };
    struct Case {
        const char* why;
        bool marker;
    } cases[] = {
        {"a folder everyone may write, as /tmp or /dev/shm", false},
        {"a group-shared folder with the portable marker", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The language files go into the user's folder because the shared one is not read;
        // otherwise there would be no text 0093 for the balloon.
        SimWorld w({.exeFolder = "shared",
                    .langFolder = kUser,
                    .exeFolderOwner = platform::Owner::Shared,
                    .portable = c.marker});
        for (const auto& [name, text] : planted) w.folder.write("shared/" + name, text);
        // Taken after planting, so the planted files belong to the expected state and only
        // additions or removals make a difference.
        const auto before = filesUnder(w, "shared");
        ASSERT_FALSE(w.start().has_value());
        auto& core = w.prog().core;
        EXPECT_EQ(core.userFolder, w.folder.file(kUser));
        const auto told = w.tray.balloons();
        ASSERT_EQ(told.size(), 1u) << "the user is told where the files are, and why";
        EXPECT_EQ(told[0].text, support::GetLangString(core, "0093") + core.userFolder);
        // Keeps the comparison above from passing with a bare folder path when the text is
        // missing.
        EXPECT_FALSE(support::GetLangString(core, "0093").empty());
        EXPECT_FALSE(core.portable());
        EXPECT_FALSE(w.prog().settings.bIniExists) << "their settings are not ours";
        EXPECT_NE(w.main()("chkApplicationSupporte", 0).caption(), "theirs");
        // The planted settings ask for /tmp/theirs to be started along with the program, so an
        // empty list shows that they had no effect.
        EXPECT_TRUE(w.processes.started.empty());
        EXPECT_EQ(std::count(core.lang.colLangues.begin(), core.lang.colLangues.end(), "Theirs"),
                  0);
        EXPECT_NE(support::GetLangString(core, "0035"), "Their text");
        EXPECT_NE(core.readableFile("Lisez-moi.html"), w.folder.file("shared/Lisez-moi.html"));
        support::WriteINI(core, "Divers",
                          "Log de d\xC3\xA9"
                          "connexions",
                          "1");
        support::LogDeconnexion(core, true);
        EXPECT_EQ(filesUnder(w, "shared"), before) << "nothing lands in their folder";
        // The comparison of paths cannot see a file that was overwritten in place, so the content
        // of the settings file is compared as well.
        EXPECT_EQ(w.folder.read("shared/VPN Tessavon.ini"), planted[0][1]);
    }
}

TEST(Folders, AFailedSaveIsToldOnceInABalloon) {
    SimWorld w(installed());
    ASSERT_FALSE(w.start().has_value());
    auto& core = w.prog().core;
    // As a folder root took over: the user may no longer write it.
    w.system->owners[core.userFolder] = platform::Owner::System;
    // WriteINI reports a failed save by returning "0"; the balloon is for the user, the return
    // value for the caller.
    EXPECT_EQ(support::WriteINI(core, "Divers",
                                "Log de d\xC3\xA9"
                                "connexions",
                                "1"),
              "0");
    support::LogDeconnexion(core, true);
    support::WriteINI(core, "Divers",
                      "Log de d\xC3\xA9"
                      "connexions",
                      "0");
    const auto balloons = w.tray.balloons();
    // Three attempts, two settings and one log line, make one balloon. The start of an installed
    // program shows none, so the count needs no clearing first.
    ASSERT_EQ(balloons.size(), 1u) << "told once, not at every save";
    EXPECT_EQ(balloons[0].text, support::GetLangString(core, "0080") + core.userFolder);
    EXPECT_FALSE(support::GetLangString(core, "0080").empty());
}
