// The rule that decides where the program's files go.
#include <gtest/gtest.h>

#include "support/Paths.h"

using namespace vt::support;

TEST(FolderPlan, PackageFolderBelongsToAnExecutableInABinFolder) {
    EXPECT_EQ(packageFolderFor("/usr/bin"), "/usr/share/dureravoduv");
    EXPECT_EQ(packageFolderFor("/usr/local/bin/"), "/usr/local/share/dureravoduv");
    EXPECT_EQ(packageFolderFor("/home/moi/vpn/build/bin"), "/home/moi/vpn/build/share/dureravoduv");
    EXPECT_EQ(packageFolderFor("/opt/VPN Tessavon"), "");
    EXPECT_EQ(packageFolderFor("/usr/binaries"), "");
}

TEST(FolderPlan, OnlyAFolderOfTheUsersAloneKeepsTheFilesBesideTheExecutable) {
    const std::string usr = "/usr/bin", share = "/usr/share/dureravoduv", cfg = "/home/u/.config";
    const std::string mine = "/home/u/.config/dureravoduv";
    const auto user = vt::platform::Owner::User, root = vt::platform::Owner::System,
               other = vt::platform::Owner::OtherUser, anybody = vt::platform::Owner::Shared;
    struct Case {
        const char* why;
        FolderFacts facts;
        FolderPlan want;
    } cases[] = {
        {"installed", {usr, false, root, share, cfg}, {mine, {mine, share}}},
        {"root runs the installed program", {usr, false, user, share, cfg}, {mine, {mine, share}}},
        {"build tree",
         {"/src/build/bin", false, user, "", cfg},
         {"/src/build/bin", {"/src/build/bin"}}},
        {"portable on the user's read-only stick",
         {"/media/stick", true, user, "", cfg},
         {"/media/stick", {"/media/stick"}}},
        {"portable in the user's own installed layout",
         {"/home/u/vpn/bin", true, user, "/home/u/vpn/share/dureravoduv", cfg},
         {"/home/u/vpn/bin", {"/home/u/vpn/bin"}}},
        {"the marker in root's installed layout",
         {usr, true, root, share, cfg},
         {mine, {mine, share}}},
        {"root's folder without package data",
         {"/opt/vpn", false, root, "", cfg},
         {mine, {mine, "/opt/vpn"}}},
        {"no home known", {usr, false, root, share, ""}, {usr, {usr, share}}},
        // Folders others may add files to: nothing there is read, nothing of ours written.
        {"/tmp, everyone may write", {"/tmp", false, anybody, "", cfg}, {mine, {mine}}},
        {"a group-shared folder with the marker",
         {"/srv/team", true, anybody, "", cfg},
         {mine, {mine}}},
        // Another user's folder, theirs alone (root started on a user's build tree): nothing of
        // ours is written there; its files are read, as its owner could change the program too.
        {"another user's folder",
         {"/home/x/vpn", true, other, "", cfg},
         {mine, {mine, "/home/x/vpn"}}},
    };
    for (const auto& c : cases) {
        const FolderPlan got = planFolders(c.facts);
        EXPECT_EQ(got.userFolder, c.want.userFolder) << c.why;
        EXPECT_EQ(got.readFolders, c.want.readFolders) << c.why;
    }
}
