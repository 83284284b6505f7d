// The disconnection log grows by one line per entry, in the very bytes the rewrite of the whole
// file always gave it, and reads back in the order written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Cp1252.h"
#include "support/DisconnectionLog.h"
#include "support/IniFiles.h"
#include "support/ProfileFile.h"
#include "tests/harness/SimWorld.h"

using namespace vt;

namespace {

// Has to be the file that kLogDisconnections stands for, since the tests read and plant it by this
// name.
constexpr const char* kLog = "Déconnexions.log";

// The log as the whole file was rewritten for each entry: its keys read, the next free one
// taken, the file written again.
void rewrittenEntry(platform::System& system, const std::string& path,
                    const platform::LocalDateTime& now, const std::string& text) {
    // The key goes down to the second only, so entries within one second collide and need a
    // number.
    const std::string base = support::logKey(now);
    const auto keys = support::profileKeys(system, path, "Log info");
    auto taken = [&](const std::string& k) {
        for (const auto& e : keys)
            if (support::equalsNoCase(e, k)) return true;
        return false;
    };
    // The first entry of a second gets the bare key and numbering starts at 2. With the bare key
    // and " (2)" both taken, the loop stops at " (3)".
    std::string key = base;
    for (int n = 2; taken(key); ++n) key = base + " (" + std::to_string(n) + ")";
    // A failed assertion leaves only this helper; the calling test goes on and its comparison of
    // the two files shows the difference.
    ASSERT_TRUE(support::profileWrite(system, path, "Log info", key, text));
}

}  // namespace

// The entries fall at 0, 400, 1400 and 3400 ms after 09:00:00, so the first two share a second and
// the second of them gets " (2)".
TEST(DisconnectionLog, EntriesAreAddedLineByLineAndReadBackInTheirOrder) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    support::LogDeconnexion(core, true);
    w.loop.advance(400);
    support::LogDeconnexion(core, false);  // within the same second
    w.loop.advance(1000);
    support::LogDeconnexion(core, true);
    w.loop.advance(2000);
    support::LogDeconnexion(core, false);
    // The file is in Windows-1252, where é is the single byte E9. The literals are split after it
    // because the c that follows would otherwise be read as another hex digit.
    EXPECT_EQ(w.folder.read(kLog),
              "[Log info]\r\n"
              "22/12/2026 09:00:00= d\xE9"
              "connexion\r\n"
              "22/12/2026 09:00:00 (2)= connexion\r\n"
              "22/12/2026 09:00:01= d\xE9"
              "connexion\r\n"
              "22/12/2026 09:00:03= connexion\r\n");
    const std::string path = w.folder.file(kLog);
    const auto keys = support::profileKeys(path, "Log info");
    ASSERT_EQ(keys.size(), 4u);
    const char* texts[] = {"déconnexion", "connexion", "déconnexion", "connexion"};
    // Entries are written with a blank after the equals sign, and reading gives them back without
    // it and in UTF-8.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(support::profileRead(path, "Log info", keys[i]), texts[i]) << keys[i];
    EXPECT_EQ(w.system->replaces, 1) << "the file is made once";
    EXPECT_EQ(w.system->appends, 3) << "and never rewritten after";
}

TEST(DisconnectionLog, EachEntryLandsWhereTheRewriteOfTheWholeFileWouldHavePutIt) {
    struct Case {
        const char* name;
        std::string file;
        // True where the log's section is the last thing in the file, or is missing and can be
        // added at the end. Another section, a blank line or a comment after the keys means the
        // new key belongs before it, so the file must be rewritten.
        bool appended;  // the entries go at the end of the file rather than the file rewritten
    } cases[] = {
        {"an older log", "[Log info]\r\n21/12/2026 18:00:00= connexion\r\n", true},
        {"no line end at the end", "[Log info]\r\n21/12/2026 18:00:00= connexion", true},
        {"a lone CR at the end", "[Log info]\r\n21/12/2026 18:00:00= connexion\r", true},
        {"lines ending in LF", "[Log info]\n21/12/2026 18:00:00= connexion\n", true},
        {"another section first", "[Notes]\r\na=1\r\n[log INFO]\r\nk= connexion\r\n", true},
        {"no section of the log", "[Notes]\r\na=1\r\n", true},
        {"an empty file", "", true},
        {"the second taken already, in another case",
         "[Log info]\r\n22/12/2026 09:00:00=x\r\n22/12/2026 09:00:00 (2)=y\r\n", true},
        {"a section after it", "[Log info]\r\nk=a\r\n[Notes]\r\na=1\r\n", false},
        {"a blank line after its keys", "[Log info]\r\nk=a\r\n\r\n", false},
        {"a comment after its keys", "[Log info]\r\nk=a\r\n; mine\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::SimWorld w;
        auto& core = w.prog().core;
        w.folder.write(kLog, c.file);
        w.folder.write("twin.log", c.file);
        const std::string twin = w.folder.file("twin.log");
        // Counted from here, so that replacements made while the world was set up do not matter.
        const int replaces = w.system->replaces;
        for (int i = 0; i < 4; ++i) {
            const std::string text = i % 2 ? " connexion" : " déconnexion";
            // Taken before either writer runs and with the clock standing still, so both stamp the
            // same second.
            const auto now = w.system->localNow();
            support::WriteLog(core, support::kLogDisconnections, text);
            rewrittenEntry(*w.system, twin, now, text);
            EXPECT_EQ(w.folder.read(kLog), w.folder.read("twin.log")) << "entry " << i;
            // Entries fall at 0, 300, 1300 and 1600 ms: two in one second, two in the next. In the
            // case with two keys taken, they become " (3)", " (4)", the bare key and " (2)".
            w.loop.advance(i == 1 ? 1000 : 300);
        }
        // The twin is replaced once per entry, which makes 4. An appended log adds none; a
        // rewritten one adds 4 more, making 8.
        EXPECT_EQ(w.system->replaces - replaces, c.appended ? 4 : 8);
    }
}

TEST(DisconnectionLog, ALogChangedOrRemovedByAnotherHandIsReadAgain) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    support::LogDeconnexion(core, true);
    // Edited meanwhile: an entry of the same second, with its line end left off.
    w.folder.write(kLog, w.folder.read(kLog) + "22/12/2026 09:00:00 (2)=edited");
    // The edit must be noticed for two reasons: " (2)" is now taken, so this entry becomes " (3)",
    // and the edited line needs its line end before anything follows it.
    support::LogDeconnexion(core, false);
    EXPECT_EQ(w.folder.read(kLog),
              "[Log info]\r\n"
              "22/12/2026 09:00:00= d\xE9"
              "connexion\r\n"
              "22/12/2026 09:00:00 (2)=edited\r\n"
              "22/12/2026 09:00:00 (3)= connexion\r\n");
    std::filesystem::remove(w.folder.file(kLog));
    // The clock has not moved, yet the key is bare again: with the file gone, the section header
    // is written anew and no earlier key counts.
    support::LogDeconnexion(core, true);
    EXPECT_EQ(w.folder.read(kLog),
              "[Log info]\r\n"
              "22/12/2026 09:00:00= d\xE9"
              "connexion\r\n");
}

TEST(DisconnectionLog, ALineBreakInAnEntryIsRefusedLikeTheRewriteRefusedIt) {
    testkit::SimWorld w;
    auto& core = w.prog().core;
    support::LogDeconnexion(core, true);
    const std::string before = w.folder.read(kLog);
    // Written as it stands, this text would end its own line and open a settings section inside
    // the log. The whole entry is dropped, not cut at the break, so the bytes stay the same.
    support::WriteLog(core, support::kLogDisconnections, "a\r\n[Paramètres du VPN]\r\nx=1");
    EXPECT_EQ(w.folder.read(kLog), before);
}
