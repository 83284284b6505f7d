#pragma once

// Text inside the program is UTF-8; the settings, language and log files are Windows-1252 bytes.
// These helpers are the only place where the two meet, so every file reads and writes the same way
// the ANSI profile calls of Windows would.

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::support {

// Characters that Windows-1252 cannot hold, and bytes that are not valid UTF-8, become '?' (one '?'
// per invalid sequence), as the ANSI calls substitute them.
std::string utf8ToCp1252(std::string_view utf8);

// Lossless: the five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become
// U+0081 … U+009D, as Windows maps them, so utf8ToCp1252 gives back the very same bytes.
std::string cp1252ToUtf8(std::string_view bytes);

// Length limits count characters, not bytes; an invalid UTF-8 sequence counts as one character.
std::size_t charCount(std::string_view utf8);

// The first n characters, never splitting one.
std::string cutChars(std::string_view utf8, std::size_t n);

// Profile section and key names match as Windows matches them: without regard to letter case for
// ASCII and for the letters of Windows-1252 (é == É, œ == Œ, ÿ == Ÿ).
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace vt::support
