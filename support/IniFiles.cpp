#include "support/IniFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>

#include "support/Cp1252.h"
#include "support/Lang.h"
#include "support/Paths.h"
#include "support/ProfileFile.h"
#include "support/Systray.h"

namespace vt::support {

namespace {
// The notice of a file that could not be saved; the folder follows it.
constexpr const char* kKeySaveFailed = "0080";
}  // namespace

std::string settingsPath(const Core& core) {
    return core.file(std::string(kAppTitle) + ".ini");
}

std::string ReadINI(const Core& core, const std::string& section, const std::string& key,
                    const std::string& file) {
    auto v =
        profileRead(core.platform.system, file.empty() ? settingsPath(core) : file, section, key);
    return v ? cutChars(*v, kIniValueChars) : std::string();
}

std::string WriteINI(Core& core, const std::string& section, const std::string& key,
                     const std::string& value) {
    const std::string path = settingsPath(core);
    const bool ok = profileWrite(core.platform.system, path, section, key, value);
    return savedOrTold(core, ok, path) ? "1" : "0";
}

bool savedOrTold(Core& core, bool ok, const std::string& path) {
    if (ok || core.report.bEcritureSignalee || !core.frmMain) return ok;
    core.report.bEcritureSignalee = true;
    ShowTrayBalloon(core, *core.frmMain, GetLangString(core, kKeySaveFailed) + folderOf(path),
                    kAppTitle);
    return ok;
}

std::string logPath(const Core& core, const std::string& name) {
    return core.file(name + ".log");
}

std::string logKey(const platform::LocalDateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
    std::string key = buf;
    // Midnight shows as the date alone, as the short date and long time formats combine.
    if (t.hour || t.minute || t.second) {
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", t.hour, t.minute, t.second);
        key += buf;
    }
    return key;
}

namespace {

constexpr const char* kLogSection = "Log info";

// The key is the second of the entry: a second entry within the same second (a drop and the
// reconnection that followed at once) takes the next free "(n)" after it instead of overwriting
// the first, which would leave a log that never says the drop happened. The keys are digits and
// punctuation, which have no other case, so a key of the file is the same as one of them without
// regard to case only when it is the very same text.
std::string freeKey(const std::string& base, const std::unordered_set<std::string>& keys) {
    std::string key = base;
    for (int n = 2; keys.count(key); ++n) key = base + " (" + std::to_string(n) + ")";
    return key;
}

// An entry is one line added at the end of the file, as the rewrite of the whole file would have
// placed it, so that an entry costs the same however long the log has grown. The file is read
// only when the program does not know it yet, or someone else has changed it since.
bool appendLogEntry(Core& core, const std::string& path, const std::string& text) {
    platform::System& system = core.platform.system;
    const std::string base = logKey(system.localNow());
    if (auto known = core.logs.find(path); known != core.logs.end()) {
        LogTail& tail = known->second;
        const std::string key = freeKey(base, tail.keys);
        const std::optional<std::string> line = profileKeyLine(key, text);
        if (!line) return false;
        if (auto v = system.appendFile(path, *line, tail.version)) {
            tail.version = *v;
            tail.keys.insert(key);
            return true;
        }
        core.logs.erase(known);
    }
    const std::optional<std::string> content = system.readFile(path);
    LogTail tail;
    if (content)
        for (std::string& k : profileKeysOf(*content, kLogSection)) tail.keys.insert(std::move(k));
    const std::string key = freeKey(base, tail.keys);
    const std::optional<std::string> appendix =
        content ? profileAppendix(content, kLogSection, key, text) : std::nullopt;
    // A log not there yet, or one whose section has other lines after it, is written whole.
    if (!appendix) return profileWrite(system, path, kLogSection, key, text);
    const auto v = system.appendFile(path, *appendix, std::nullopt);
    if (!v) return false;
    tail.version = *v;
    tail.keys.insert(key);
    core.logs[path] = std::move(tail);
    return true;
}

}  // namespace

void WriteLog(Core& core, const std::string& name, const std::string& text) {
    const std::string path = logPath(core, name);
    savedOrTold(core, appendLogEntry(core, path, text), path);
    core.platform.loop.processEvents();
}

namespace {
std::string trimBlanks(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
bool iequals(const std::string& a, const char* b) {
    return equalsNoCase(a, b);
}
}  // namespace

bool readFlag(const std::string& text, bool& field) {
    std::string t = trimBlanks(text);
    if (iequals(t, "True")) return field = true, true;
    if (iequals(t, "False")) return field = false, true;
    if (t.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || std::isnan(v)) return false;
    field = v != 0;
    return true;
}

double leadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (!digits) return 0;
    return std::strtod(text.substr(start, i - start).c_str(), nullptr);
}

long roundHalfEven(double v) {
    return std::lrint(v);
}  // the default rounding mode is to even

}  // namespace vt::support
