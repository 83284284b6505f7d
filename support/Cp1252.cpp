#include "support/Cp1252.h"

#include <array>
#include <cstdint>

namespace vt::support {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80 … 0x9F; the undefined bytes keep their C1 code
// points so that no byte of a file is lost on the way through UTF-8.
constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// Stands for an invalid UTF-8 sequence; outside Unicode so that it never equals a real character.
constexpr char32_t kInvalid = 0x110000;

struct Decoded {
    char32_t cp;
    std::size_t length;
};

// Decodes one character at s[i]. An invalid sequence is reported as kInvalid over its maximal
// valid prefix (at least one byte), so a truncated character gives one replacement, not several.
Decoded decodeAt(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};

    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return {kInvalid, 1};
    }

    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return {kInvalid, k};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return {kInvalid, k};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return {cp, need + 1};
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char toCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == cp) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Simple lower-case mapping, enough for every letter that a Windows-1252 name can hold.
char32_t foldCase(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;  // 0xD7 is ×, not a letter
    switch (cp) {
        case 0x0160:  // Š
        case 0x0152:  // Œ
        case 0x017D:  // Ž
            return cp + 1;
        case 0x0178:  // Ÿ
            return 0x00FF;
        default:
            return cp;
    }
}

}  // namespace

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        out += d.cp == kInvalid ? '?' : toCp1252(d.cp);
        i += d.length;
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, b >= 0x80 && b <= 0x9F ? kHighTable[b - 0x80] : char32_t{b});
    }
    return out;
}

bool isMultiByteUtf8(std::string_view bytes) {
    bool multiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decodeAt(bytes, i);
        if (d.cp == kInvalid) return false;
        multiByte = multiByte || d.length > 1;
        i += d.length;
    }
    return multiByte;
}

std::string utf8ToFileText(std::string_view utf8) {
    std::string ansi;
    std::string clean;  // the text with each broken sequence as '?'
    ansi.reserve(utf8.size());
    clean.reserve(utf8.size());
    bool fits = true;
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        if (d.cp == kInvalid) {
            ansi += '?';
            clean += '?';
        } else {
            const char c = toCp1252(d.cp);
            fits = fits && (c != '?' || d.cp == '?');
            ansi += c;
            clean.append(utf8.substr(i, d.length));
        }
        i += d.length;
    }
    // "Ã©" in Windows-1252 is the UTF-8 of "é": such a value is stored as UTF-8 so that it reads
    // back as itself.
    if (fits && !isMultiByteUtf8(ansi)) return ansi;
    return clean;
}

std::string fileTextToUtf8(std::string_view bytes) {
    if (isMultiByteUtf8(bytes)) return std::string(bytes);
    return cp1252ToUtf8(bytes);
}

std::size_t charCount(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); i += decodeAt(utf8, i).length) ++count;
    return count;
}

std::string cutChars(std::string_view utf8, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < n && i < utf8.size(); ++taken) {
        i += decodeAt(utf8, i).length;
    }
    return std::string(utf8.substr(0, i));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const Decoded da = decodeAt(a, i);
        const Decoded db = decodeAt(b, j);
        if (da.cp == kInvalid || db.cp == kInvalid) {
            // Broken sequences only equal the very same bytes.
            if (a.substr(i, da.length) != b.substr(j, db.length)) return false;
        } else if (foldCase(da.cp) != foldCase(db.cp)) {
            return false;
        }
        i += da.length;
        j += db.length;
    }
    return i == a.size() && j == b.size();
}

}  // namespace vt::support
