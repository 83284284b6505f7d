#include "support/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "support/Cp1252.h"

namespace vt::support {

namespace fs = std::filesystem;

namespace {

// The blanks the Windows profile parser skips; 0x1A is the old end-of-file mark of DOS editors.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

struct Line {
    std::size_t begin;  // first byte of the line
    std::size_t end;    // end of its text, before CR LF or LF
    std::size_t next;   // first byte of the following line
    bool terminated;    // the line has its LF
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const bool terminated = lf != std::string_view::npos;
        const std::size_t stop = terminated ? lf : text.size();
        std::size_t end = stop;
        if (end > pos && text[end - 1] == '\r') --end;
        const std::size_t next = terminated ? lf + 1 : text.size();
        lines.push_back({pos, end, next, terminated});
        pos = next;
    }
    return lines;
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Parsed parseLine(std::string_view text) {
    const std::string_view s = trim(text);
    if (s.empty() || s.front() == ';') return {};
    if (s.front() == '[') {
        const std::size_t close = s.rfind(']');
        if (close != std::string_view::npos)
            return {Kind::Section, trim(s.substr(1, close - 1)), {}};
    }
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return {};
    return {Kind::Key, trim(s.substr(0, eq)), trim(s.substr(eq + 1))};
}

// Text and its lines, read from the file as Windows-1252 bytes.
struct Profile {
    std::string text;
    std::vector<Line> lines;

    Parsed parse(std::size_t i) const {
        const Line& l = lines[i];
        return parseLine(std::string_view(text).substr(l.begin, l.end - l.begin));
    }
};

// `wanted` is UTF-8 that has already been through the file's encoding, as the file's own names
// have.
bool nameMatches(std::string_view raw, std::string_view wanted) {
    return equalsNoCase(fileTextToUtf8(raw), wanted);
}

std::string asStoredName(std::string_view utf8) {
    return fileTextToUtf8(utf8ToFileText(utf8));
}

// A line break would end the line early and leave the rest of the text to be read as keys and
// sections of their own; a NUL ends the text where the Windows calls take it.
bool fitsOnOneLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Lines [header + 1, end) belong to the section.
struct SectionSpan {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionSpan> findSection(const Profile& p, std::string_view wanted) {
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        const Parsed h = p.parse(i);
        if (h.kind != Kind::Section || !nameMatches(h.name, wanted)) continue;
        std::size_t end = i + 1;
        while (end < p.lines.size() && p.parse(end).kind != Kind::Section) ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const Profile& p, SectionSpan s, std::string_view wanted) {
    for (std::size_t i = s.header + 1; i < s.end; ++i) {
        const Parsed k = p.parse(i);
        if (k.kind == Kind::Key && nameMatches(k.name, wanted)) return i;
    }
    return std::nullopt;
}

bool readAll(const fs::path& path, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Read in one go: every message text looked up reads its language file again.
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0) return false;
    out.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(out.data(), size);
    out.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

std::optional<Profile> parsed(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    Profile p;
    p.text = std::move(*text);
    p.lines = splitLines(p.text);
    return p;
}

std::optional<Profile> load(const std::string& path) {
    std::string text;
    if (!readAll(fs::path(path), text)) return std::nullopt;
    return parsed(std::move(text));
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// What must come before text appended after `text` so that it starts on a line of its own.
std::string_view missingBreak(std::string_view text) {
    if (text.empty() || text.back() == '\n') return "";
    return text.back() == '\r' ? "\n" : "\r\n";
}

// All arguments are bytes as stored in the file.
std::string withKey(const Profile& p, std::string_view section, std::string_view key,
                    std::string_view value) {
    const std::string_view text = p.text;
    const std::optional<SectionSpan> span = findSection(p, fileTextToUtf8(section));
    if (!span) {
        std::string out(text);
        out += missingBreak(text);
        out.append("[").append(section).append("]\r\n");
        out.append(key).append("=").append(value).append("\r\n");
        return out;
    }

    if (const std::optional<std::size_t> at = findKey(p, *span, fileTextToUtf8(key))) {
        const Line& l = p.lines[*at];
        std::string out(text.substr(0, l.begin));
        out.append(p.parse(*at).name).append("=").append(value);
        out.append(text.substr(l.end));
        return out;
    }

    // After the last key rather than at the section's end, so that the blank lines that set the
    // next section apart stay in front of it.
    std::size_t after = span->header;
    for (std::size_t i = span->header + 1; i < span->end; ++i) {
        if (p.parse(i).kind == Kind::Key) after = i;
    }
    const std::string_view head = text.substr(0, p.lines[after].next);
    std::string out(head);
    out += missingBreak(head);
    out.append(key).append("=").append(value).append("\r\n");
    out.append(text.substr(head.size()));
    return out;
}

}  // namespace

namespace {

std::optional<std::string> valueOf(const std::optional<Profile>& p, std::string_view section,
                                   std::string_view key) {
    try {
        if (!p) return std::nullopt;
        const std::optional<SectionSpan> span = findSection(*p, asStoredName(section));
        if (!span) return std::nullopt;
        const std::optional<std::size_t> at = findKey(*p, *span, asStoredName(key));
        if (!at) return std::nullopt;
        return fileTextToUtf8(unquote(p->parse(*at).value));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> keysOf(const std::optional<Profile>& p, std::string_view section);

}  // namespace

std::optional<std::string> profileRead(const std::string& path, std::string_view section,
                                       std::string_view key) {
    try {
        return valueOf(load(path), section, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> profileRead(platform::System& system, const std::string& path,
                                       std::string_view section, std::string_view key) {
    const std::optional<std::string> text = system.readFile(path);
    return text ? profileValue(*text, section, key) : std::nullopt;
}

std::optional<std::string> profileValue(std::string text, std::string_view section,
                                        std::string_view key) {
    try {
        return valueOf(parsed(std::move(text)), section, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> profileKeys(const std::string& path, std::string_view section) {
    try {
        return keysOf(load(path), section);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> profileKeys(platform::System& system, const std::string& path,
                                     std::string_view section) {
    try {
        return keysOf(parsed(system.readFile(path)), section);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> profileKeysOf(std::string text, std::string_view section) {
    try {
        return keysOf(parsed(std::move(text)), section);
    } catch (const std::exception&) {
        return {};
    }
}

bool profileWrite(platform::System& system, const std::string& path, std::string_view section,
                  std::string_view key, std::string_view value) {
    if (!fitsOnOneLine(section) || !fitsOnOneLine(key) || !fitsOnOneLine(value)) return false;
    try {
        std::error_code ec;
        const fs::path target(path);
        Profile p;
        const fs::file_status st = fs::symlink_status(target, ec);
        if (st.type() != fs::file_type::not_found) {
            // A link is not followed: the file it names is not ours to change.
            if (ec || !fs::is_regular_file(st) || !readAll(target, p.text)) return false;
            p.lines = splitLines(p.text);
        }
        const std::string updated =
            withKey(p, utf8ToFileText(section), utf8ToFileText(key), utf8ToFileText(value));
        return system.replaceFile(path, updated);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::string> profileKeyLine(std::string_view key, std::string_view value) {
    if (!fitsOnOneLine(key) || !fitsOnOneLine(value)) return std::nullopt;
    try {
        return utf8ToFileText(key) + "=" + utf8ToFileText(value) + "\r\n";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> profileAppendix(const std::optional<std::string>& text,
                                           std::string_view section, std::string_view key,
                                           std::string_view value) {
    const std::optional<std::string> line = profileKeyLine(key, value);
    if (!line || !fitsOnOneLine(section)) return std::nullopt;
    try {
        const Profile p = *parsed(text.value_or(std::string()));
        const std::string s = utf8ToFileText(section), k = utf8ToFileText(key);
        // As withKey places a new key: a section of its own at the end, or after the section's
        // last key, which must then be the end of the file.
        const std::optional<SectionSpan> span = findSection(p, fileTextToUtf8(s));
        if (!span) return std::string(missingBreak(p.text)) + "[" + s + "]\r\n" + *line;
        if (findKey(p, *span, fileTextToUtf8(k))) return std::nullopt;
        std::size_t after = span->header;
        for (std::size_t i = span->header + 1; i < span->end; ++i)
            if (p.parse(i).kind == Kind::Key) after = i;
        if (p.lines[after].next != p.text.size()) return std::nullopt;
        return std::string(missingBreak(p.text)) + *line;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

std::vector<std::string> keysOf(const std::optional<Profile>& p, std::string_view section) {
    std::vector<std::string> keys;
    try {
        if (!p) return keys;
        const std::optional<SectionSpan> span = findSection(*p, asStoredName(section));
        if (!span) return keys;
        for (std::size_t i = span->header + 1; i < span->end; ++i) {
            const Parsed k = p->parse(i);
            if (k.kind == Kind::Key) keys.push_back(fileTextToUtf8(k.name));
        }
    } catch (const std::exception&) {
        keys.clear();
    }
    return keys;
}

}  // namespace

}  // namespace vt::support
