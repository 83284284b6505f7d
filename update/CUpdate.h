// The published version against the running one, and the verdict told to the user.
#pragma once

#include <cstdint>
#include <string>

#include "support/Core.h"

namespace vt::update {

// Failure numbers of a version that cannot be read, the ones reports have always carried.
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrOverflow = 6;

// The project page offered when a newer version exists.
inline constexpr const char* kKeyProjectHost = "SiteProjet";
inline constexpr const char* kDefaultProjectHost = "tessavon.example.org";
inline constexpr const char* kProjectPagePath = "/projects/dureravoduv";

class CUpdate {
  public:
    std::int16_t MajorOnLine() const { return major_; }
    void setMajorOnLine(std::int16_t iMajorOnLine) { major_ = iMajorOnLine; }
    std::int16_t MinorOnLine() const { return minor_; }
    void setMinorOnLine(std::int16_t iMinorOnLine) { minor_ = iMinorOnLine; }
    std::int16_t RevisionOnLine() const { return revision_; }
    void setRevisionOnLine(std::int16_t iRevisionOnLine) { revision_ = iRevisionOnLine; }

    // Compared number by number from the left with the running version.
    bool isNewer() const;
    // "major.minor.revision", the numbers and nothing else.
    std::string versionText() const;
    // Tells the user and, on request, opens the project page.
    void CheckMiseAjour(support::Core& core) const;

  private:
    std::int16_t major_ = 0, minor_ = 0, revision_ = 0;
};

// The published version as the file gives it: character 1 the major number, character 3 the
// minor number, characters 5 to the end the revision. A part that is not a number throws.
CUpdate VersionFromText(const std::string& sDerniereVersion);

// A host, with an optional port, that can stand between "https://" and a path as it is.
bool isHostAndPort(const std::string& text);
// The server a setting names: host or host:port, also written "https://host[:port]/" or
// "http://host[:port]/", which is taken to the same host over https; "" when it names no host.
std::string serverOf(const std::string& setting);
// https:// + the project site's server setting + the page's path; "" when the setting is no
// server.
std::string projectPageAddress(const support::Core& core);

}  // namespace vt::update
