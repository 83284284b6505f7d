#include "support/Core.h"

#include "support/IniFiles.h"
#include "support/Paths.h"

namespace vt::support {

std::string Core::file(const std::string& name) const { return joinPath(programFolder, name); }

bool Core::portable() const { return p.system.fileExists(file(kPortableMarker)); }

std::string Core::version() {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

std::string Core::siteAddress() const {
    std::string v = ReadINI(*this, kSectionAddresses, kKeySiteAddress);
    return v.empty() ? kDefaultSiteAddress : v;
}

}  // namespace vt::support
