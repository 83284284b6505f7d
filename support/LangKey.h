#pragma once

// Reading one key of a language file (or of LangSetting.ini). Small files are read as profile
// files; large ones are scanned line by line, which is faster for the big language files but
// ignores sections and letter case. Both regimes are kept because language files written for the
// Windows program rely on them.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/System.h"

namespace vt::support {

// From this many bytes on, a file is scanned line by line instead of read as a profile file.
inline constexpr std::uintmax_t kLangScanThreshold = 64001;

// A profile read of a small file gives at most this many characters (the size of its buffer).
inline constexpr std::size_t kLangValueMaxChars = 511;

// The file asked for does not exist, or its length cannot be taken. Callers ignore it; it only
// tells them that there was nothing to read.
class FileMissing : public std::runtime_error {
  public:
    explicit FileMissing(const std::string& path);
    const std::string& path() const noexcept { return path_; }

  private:
    std::string path_;
};

// The value of `key`, or "" when it is missing or the file cannot be read; throws FileMissing when
// the file does not exist.
// Below kLangScanThreshold bytes: as profileRead (names without regard to case, enclosing quotes
// removed), cut to kLangValueMaxChars characters.
// From kLangScanThreshold bytes on: the first line of the whole file, sections not considered,
// that starts with `key` exactly (case counts) gives the value: what follows the key and one
// separator character, less its first and last characters (the enclosing quotes).
std::string ReadLangKey(const std::string& filePath, std::string_view section,
                        std::string_view key);
// The same, read through the system from the folders the program held (System::readFile).
std::string ReadLangKey(platform::System& system, const std::string& filePath,
                        std::string_view section, std::string_view key);

}  // namespace vt::support
