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

TEST(FolderPlan, InstalledUsesTheUsersFolderOverThePackagesElseEverythingStaysBeside) {
    const std::string usr = "/usr/bin", share = "/usr/share/dureravoduv", cfg = "/home/u/.config";
    const std::string mine = "/home/u/.config/dureravoduv";
    struct Case {
        const char* why;
        FolderFacts facts;
        FolderPlan want;
    } cases[] = {
        {"installed", {usr, false, false, share, cfg}, {mine, {mine, share}}},
        {"root runs the installed program", {usr, false, true, share, cfg}, {mine, {mine, share}}},
        {"build tree",
         {"/src/build/bin", false, true, "", cfg},
         {"/src/build/bin", {"/src/build/bin"}}},
        {"portable on a read-only stick",
         {"/media/stick", true, false, "", cfg},
         {"/media/stick", {"/media/stick"}}},
        {"portable in an installed layout", {usr, true, false, share, cfg}, {usr, {usr}}},
        {"read-only folder without package data",
         {"/opt/vpn", false, false, "", cfg},
         {mine, {mine, "/opt/vpn"}}},
        {"no home known", {usr, false, false, share, ""}, {usr, {usr}}},
    };
    for (const auto& c : cases) {
        const FolderPlan got = planFolders(c.facts);
        EXPECT_EQ(got.userFolder, c.want.userFolder) << c.why;
        EXPECT_EQ(got.readFolders, c.want.readFolders) << c.why;
    }
}
