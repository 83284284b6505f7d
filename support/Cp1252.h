#pragma once

// Text inside the program is UTF-8; the settings, language and log files are Windows-1252 bytes,
// so that the Windows program reads them too. A value the code page cannot hold is stored as UTF-8
// instead: a path under /home/用户/ must come back as it went in. These helpers are the only place
// where the two meet.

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

// The bytes a value is stored as: Windows-1252 when the code page holds every character and those
// bytes cannot be taken for UTF-8 when read back (fileTextToUtf8), UTF-8 otherwise. Broken UTF-8
// sequences have no character to keep and become '?', one per sequence.
std::string utf8ToFileText(std::string_view utf8);

// A stored value: UTF-8 when it is valid UTF-8 with at least one multi-byte sequence, Windows-1252
// otherwise. fileTextToUtf8(utf8ToFileText(s)) == s for every valid UTF-8 text.
std::string fileTextToUtf8(std::string_view bytes);

// Valid UTF-8 that holds at least one character beyond ASCII.
bool isMultiByteUtf8(std::string_view bytes);

// Length limits count characters, not bytes; an invalid UTF-8 sequence counts as one character.
std::size_t charCount(std::string_view utf8);

// The first n characters, never splitting one.
std::string cutChars(std::string_view utf8, std::size_t n);

// Profile section and key names match as Windows matches them: without regard to letter case for
// ASCII and for the letters of Windows-1252 (é == É, œ == Œ, ÿ == Ÿ).
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace vt::support
