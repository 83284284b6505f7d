#pragma once

// Our own engine for Windows profile (INI) files: it reads and writes them the way
// GetPrivateProfileStringA and WritePrivateProfileStringA do, so a settings file written by the
// Windows program reads the same here and the other way round.
//
// Paths are UTF-8. On disk each name and value is Windows-1252, or UTF-8 when the code page cannot
// hold it (utf8ToFileText, fileTextToUtf8); they cross that boundary here and are UTF-8 everywhere
// else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/System.h"

namespace vt::support {

// The value of `key` in `section`, or nullopt when the file, the section or the key is missing or
// the file cannot be read. Names match without regard to case (equalsNoCase); blanks around names
// and values are dropped, one pair of enclosing quotes (" or ') is removed; only the first section
// of a name is searched and the first key of a name in it wins. Lines that start with ';' are
// comments. No length limit: callers cut to the limit of the call they stand for.
std::optional<std::string> profileRead(const std::string& path, std::string_view section,
                                       std::string_view key);
// The same, read through the system: the program's own files are read from the folders it held
// (System::readFile).
std::optional<std::string> profileRead(platform::System& system, const std::string& path,
                                       std::string_view section, std::string_view key);
// The same, in the bytes of a file already read.
std::optional<std::string> profileValue(std::string text, std::string_view section,
                                        std::string_view key);

// Writes `key=value` into `section`. An existing key is rewritten in place (with the name as the
// file spells it, and its own line end), leaving every other byte of the file as it was; a new key
// goes after the last key line of its section; a missing section is appended at the end of the
// file; a missing file is created. New lines end in CR LF. A name or value with a line break or a
// NUL is refused. The file is replaced whole by System::replaceFile (a temporary renamed over it,
// never through a link, the owner kept), so it is either the old file or the new one, never half
// of one. Returns false, with the file and the folder as they were, on any failure. One writer per
// file at a time, as the program's single instance and single user-interface thread ensure.
bool profileWrite(platform::System& system, const std::string& path, std::string_view section,
                  std::string_view key, std::string_view value);

// The line profileWrite gives a new key (CR LF included), or nothing when a name or value does not
// fit on one line.
std::optional<std::string> profileKeyLine(std::string_view key, std::string_view value);
// What profileWrite of a new key would add at the very end of the file whose bytes are `text`
// (nothing: no file yet), when that is where the key goes: the line break the text lacks, the
// section's header when there is no such section, and the key's line. Nothing when the key would go
// elsewhere (lines follow the section's last key), is there already, or does not fit on one line.
// Appending it leaves the same bytes the rewrite would have.
std::optional<std::string> profileAppendix(const std::optional<std::string>& text,
                                           std::string_view section, std::string_view key,
                                           std::string_view value);

// The key names of `section` in file order, duplicates included; empty when the file or the
// section is missing.
std::vector<std::string> profileKeys(const std::string& path, std::string_view section);
std::vector<std::string> profileKeys(platform::System& system, const std::string& path,
                                     std::string_view section);
// The same, in the bytes of a file already read.
std::vector<std::string> profileKeysOf(std::string text, std::string_view section);

}  // namespace vt::support
