// The program's settings file and its logs, read and written one key at a time.
#pragma once

#include <string>

#include "support/Core.h"

namespace vt::support {

inline constexpr const char* kLogDisconnections = "Déconnexions";
// Values longer than this come back cut, as the settings always did.
inline constexpr std::size_t kIniValueChars = 254;

std::string settingsPath(const Core& core);
// An absent key, section or file, or an unreadable one, reads as "". file empty = the settings.
std::string ReadINI(const Core& core, const std::string& section, const std::string& key,
                    const std::string& file = "");
// Returns "1" when written, "0" when not; the first failed save of a run is also told in a
// balloon of the main window (savedOrTold).
std::string WriteINI(Core& core, const std::string& section, const std::string& key,
                     const std::string& value);
// ok, after telling the user once per run, in a balloon of the main window, that the file at path
// could not be saved.
bool savedOrTold(Core& core, bool ok, const std::string& path);
// One entry per second in the log's "Log info" section, keyed by the local date and time, added
// as one line at the end of the log while the program knows the file (Core::logs); then lets
// pending events run.
void WriteLog(Core& core, const std::string& name, const std::string& text);
std::string logPath(const Core& core, const std::string& name);
std::string logKey(const platform::LocalDateTime& t);

// The readings the settings use. A flag keeps its value when the text is neither a number nor a
// True/False word.
bool readFlag(const std::string& text, bool& field);
// The leading decimal number of the text, 0 when there is none.
double leadingNumber(const std::string& text);
// Rounding to an integer the way the settings' counts always were: halves to the even neighbour.
long roundHalfEven(double v);

}  // namespace vt::support
