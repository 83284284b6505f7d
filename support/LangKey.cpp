#include "support/LangKey.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "support/Cp1252.h"
#include "support/ProfileFile.h"

namespace vt::support {

namespace fs = std::filesystem;

namespace {

// `s` is valid UTF-8 here (it comes out of fileTextToUtf8), so the last character starts at the
// last byte that is not a continuation byte.
std::string_view dropLastChar(std::string_view s) {
    std::size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    return s.substr(0, i > 0 ? i - 1 : 0);
}

std::string_view dropFirstChar(std::string_view s) {
    return s.substr(cutChars(s, 1).size());
}

// The key as a line of the file may spell it: in Windows-1252, or in UTF-8 when it was stored so.
std::size_t keyLength(std::string_view raw, std::string_view key, const std::string& storedKey) {
    if (raw.starts_with(storedKey)) return storedKey.size();
    if (raw.starts_with(key)) return key.size();
    return std::string_view::npos;
}

std::string scanForKey(std::istream& in, std::string_view key) {
    const std::string storedKey = utf8ToFileText(key);
    std::string raw;
    while (in && std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::size_t keyBytes = keyLength(raw, key, storedKey);
        if (keyBytes == std::string_view::npos) continue;
        // The separator after the key, then the enclosing marks, whatever they are.
        const std::string rest = fileTextToUtf8(std::string_view(raw).substr(keyBytes));
        std::string_view value = dropFirstChar(rest);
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

    if (size >= kLangScanThreshold) {
        std::ifstream in(fs::path(filePath), std::ios::binary);
        return scanForKey(in, key);
    }
    return cutChars(profileRead(filePath, section, key).value_or(""), kLangValueMaxChars);
}

std::string ReadLangKey(platform::System& system, const std::string& filePath,
                        std::string_view section, std::string_view key) {
    // One read: the regime and the value come from the same version of the file.
    const std::optional<std::string> text = system.readFile(filePath);
    if (!text) throw FileMissing(filePath);
    if (text->size() >= kLangScanThreshold) {
        std::istringstream in(*text);
        return scanForKey(in, key);
    }
    return cutChars(profileValue(*text, section, key).value_or(""), kLangValueMaxChars);
}

}  // namespace vt::support
