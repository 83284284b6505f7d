/*
 * Pins down how ReadLangKey finds a text in a language file and returns it as UTF-8. The file's
 * size picks the rules: below kLangScanThreshold a lookup goes by section and key, from it on by a
 * plain scan of the lines. put() writes raw bytes and padded() brings a text to an exact size, so
 * the same content can be read under both. A missing file is an exception, while a missing key is
 * an empty text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/LangKey.h"

using namespace vt::support;
namespace fs = std::filesystem;

namespace {

class LangKey : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random number and the test's name keep tests that run at the same time out of each
        // other's folder.
        root_ = fs::temp_directory_path() /
                ("vt-langkey-" + std::to_string(std::random_device{}()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string put(const std::string& name, const std::string& bytes) const {
        const std::string file = (root_ / name).string();
        // The unnamed stream is closed at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // Pads `text` with a comment line at its end to exactly `size` bytes.
    static std::string padded(std::string text, std::uintmax_t size) {
        // The 3 stands for the semicolon and CR LF: a text of 200 bytes brought to 1000 gets 797
        // times "x", and 200 + 1 + 797 + 2 = 1000. The size must be at least 3 bytes above the
        // text's, or the unsigned subtraction wraps round.
        const std::size_t fill = static_cast<std::size_t>(size) - text.size() - 3;
        text += ';';
        text.append(fill, 'x');
        text += "\r\n";
        return text;
    }

    fs::path root_;
};

// Needed because std::string(n, c) repeats a single byte, and é takes two in UTF-8.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(LangKey, SmallFileValueIsCutTo511Characters) {
    // The 600 bytes are 600 characters in Windows-1252. The cut counts characters, so the 511 that
    // remain are 1022 bytes of UTF-8.
    const std::string file =
        put("Fran\u00E7ais.lng", "[Strings]\r\n0001=\"" + std::string(600, '\xE9') + "\"\r\n");
    EXPECT_EQ(ReadLangKey(file, "Strings", "0001"), repeat("\u00E9", 511));
}

// The same file read at both sides of the size threshold: the profile rules below it, the line
// scan from it on.
TEST_F(LangKey, SizeThresholdChoosesTheReadingRules) {
    const std::string body =
        "[frmMain]\r\n"
        "0005=\"from the window section\"\r\n"
        "[Strings]\r\n"
        "0005=\"from Strings\"\r\n"
        "Abc=\"v\"\r\n"
        "0007=hello\r\n"
        "0010=\"D\xE9"
        "connect\xE9\"\r\n"
        "0020\r\n"
        // What Windows-1252 cannot hold is stored as UTF-8, names and values alike.
        "0030=\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"\r\n"
        "Cl\xE9=\"a\"\r\n"
        "Nom\xC3\xA9 \xE2\x86\x92=\"b\"\r\n";
    // The columns differ where the scan goes its own way. It ignores the section, so the first
    // 0005 wins, and it minds case, so ABC misses Abc. It skips the key and two characters more,
    // and drops the last one, as if quotes were there: hello becomes ell. Key 001 matches the line
    // of 0010 and starts at 3 + 2 = 5, on the opening quote, which therefore stays.
    const struct {
        const char* section;
        const char* key;
        const char* belowThreshold;
        const char* fromThreshold;
    } cases[] = {
        {"Strings", "0005", "from Strings", "from the window section"},
        {"Strings", "ABC", "v", ""},
        {"strings", "Abc", "v", "v"},
        {"Strings", "0007", "hello", "ell"},
        {"Strings", "0010", "D\u00E9connect\u00E9", "D\u00E9connect\u00E9"},
        {"Strings", "001", "", "\"D\u00E9connect\u00E9"},  // the scan matches a key's beginning
        {"Strings", "0020", "", ""},
        {"Strings", "0099", "", ""},
        {"Strings", "0030", "\u65E5\u672C\u8A9E", "\u65E5\u672C\u8A9E"},
        {"Strings", "Cl\u00E9", "a", "a"},
        {"Strings", "Nom\u00E9 \u2192", "b", "b"},
    };
    // One byte short of the threshold and exactly on it, since the threshold itself already
    // belongs to the scan.
    for (const std::uintmax_t size : {kLangScanThreshold - 1, kLangScanThreshold}) {
        const std::string file = put("English.lng", padded(body, size));
        ASSERT_EQ(fs::file_size(file), size);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + c.section + " / " + c.key);
            EXPECT_EQ(ReadLangKey(file, c.section, c.key),
                      size < kLangScanThreshold ? c.belowThreshold : c.fromThreshold);
        }
    }
}

TEST_F(LangKey, MissingFileThrowsFileMissing) {
    const std::string file = (root_ / "LangSetting.ini").string();
    // The same path is read again once the file exists, so a failed read must not be remembered.
    EXPECT_THROW(ReadLangKey(file, "Language", "CurrentLanguage"), FileMissing);
    put("LangSetting.ini",
        "[Language]\r\nCurrentLanguage=Fran\xE7"
        "ais\r\n");
    EXPECT_EQ(ReadLangKey(file, "Language", "CurrentLanguage"), "Fran\u00E7ais");
}

}  // namespace
