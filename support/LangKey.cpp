#include "support/LangKey.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "support/Cp1252.h"
#include "support/ProfileFile.h"

namespace vt::support {

namespace fs = std::filesystem;

namespace {

// `s` is valid UTF-8 here (it comes out of cp1252ToUtf8), so the last character starts at the
// last byte that is not a continuation byte.
std::string_view dropLastChar(std::string_view s) {
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    return s.substr(0, i > 0 ? i - 1 : 0);
}

std::string_view dropFirstChar(std::string_view s) {
    return s.substr(cutChars(s, 1).size());
}

std::string scanForKey(const std::string& filePath, std::string_view key) {
    std::ifstream in(fs::path(filePath), std::ios::binary);
    std::string raw;
    while (in && std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = cp1252ToUtf8(raw);
        if (!line.starts_with(key)) continue;
        // The separator after the key, then the enclosing marks, whatever they are.
        std::string_view value = dropFirstChar(std::string_view(line).substr(key.size()));
        if (charCount(value) < 2) return "";
        return std::string(dropLastChar(dropFirstChar(value)));
    }
    return "";
}

}  // namespace

FileMissing::FileMissing(const std::string& path)
    : std::runtime_error("file not found: " + path), path_(path) {}

std::string ReadLangKey(const std::string& filePath, std::string_view section,
                        std::string_view key) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(filePath), ec);
    if (ec) throw FileMissing(filePath);

    if (size >= kLangScanThreshold) return scanForKey(filePath, key);
    return cutChars(profileRead(filePath, section, key).value_or(""), kLangValueMaxChars);
}

}  // namespace vt::support
