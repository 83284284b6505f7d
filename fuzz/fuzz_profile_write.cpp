// Writing a key into any file, then writing it again: the value reads back, and nothing else of
// the file changes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "platform/sim/SimLoop.h"
#include "platform/sim/SimSystem.h"
#include "support/Cp1252.h"
#include "support/ProfileFile.h"

using namespace vt::support;

namespace {

bool blank(char c) {
    return std::string_view(" \t\r\n\v\f\x1a").find(c) != std::string_view::npos;
}
bool trimmed(std::string_view s) {
    return s.empty() || (!blank(s.front()) && !blank(s.back()));
}
bool oneLine(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A name that its own line gives back as it is.
bool plainSection(std::string_view s) {
    return trimmed(s);
}
bool plainKey(std::string_view k) {
    return trimmed(k) && k.find('=') == std::string_view::npos && !k.starts_with(';') &&
           !k.starts_with('[');
}
bool plainValue(std::string_view v) {
    const bool quoted =
        v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    return trimmed(v) && !quoted;
}

// The bytes that differ between two texts: [prefix, a.size() - suffix) of a and likewise of b.
struct Change {
    std::size_t prefix, suffix;
};
Change changeBetween(std::string_view a, std::string_view b) {
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    std::size_t s = 0;
    while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
    return {p, s};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = vt::fuzz::fields(data, size,
                                    {"", "Paramètres des applications", "Application1",
                                     "/home/用户/bin/client", "C:\\Program Files\\client.exe"});
    const std::string& before = f[0];
    const std::string file = vt::fuzz::put("VPN Tessavon.ini", before);
    const std::string &section = f[1], &key = f[2], &v1 = f[3], &v2 = f[4];
    static vt::sim::SimLoop loop;
    static vt::sim::SimSystem system(loop, "/fuzz/DurEravoduv");

    const bool written = profileWrite(system, file, section, key, v1);
    const std::string first = vt::fuzz::bytesOf(file);
    if (!oneLine(section) || !oneLine(key) || !oneLine(v1)) {
        VT_FUZZ_CHECK(!written && first == before);
        return 0;
    }
    VT_FUZZ_CHECK(written);

    // The old text of at most one line was replaced, its line end kept.
    const Change c1 = changeBetween(before, first);
    VT_FUZZ_CHECK(before.substr(c1.prefix, before.size() - c1.prefix - c1.suffix).find('\n') ==
                  std::string::npos);
    // Names that their own line would not give back (blanks around them, an equals sign in a key)
    // are never found again, like the Windows calls' own; the program's names are all plain.
    if (!plainSection(section) || !plainKey(key)) return 0;
    const std::string stored = fileTextToUtf8(utf8ToFileText(v1));
    if (plainValue(stored)) VT_FUZZ_CHECK(profileRead(file, section, key) == stored);

    // A rewrite changes the value's bytes only, and writing the first value again gives the first
    // file back byte for byte.
    if (!oneLine(v2)) {
        VT_FUZZ_CHECK(!profileWrite(system, file, section, key, v2) &&
                      vt::fuzz::bytesOf(file) == first);
        return 0;
    }
    VT_FUZZ_CHECK(profileWrite(system, file, section, key, v2));
    const std::string second = vt::fuzz::bytesOf(file);
    const Change c2 = changeBetween(first, second);
    VT_FUZZ_CHECK(first.size() - c2.prefix - c2.suffix <= utf8ToFileText(v1).size());
    VT_FUZZ_CHECK(second.size() - c2.prefix - c2.suffix <= utf8ToFileText(v2).size());
    VT_FUZZ_CHECK(profileWrite(system, file, section, key, v1));
    VT_FUZZ_CHECK(vt::fuzz::bytesOf(file) == first);
    return 0;
}
