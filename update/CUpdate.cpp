#include "update/CUpdate.h"

#include <tuple>

#include "platform/Desktop.h"
#include "support/Cp1252.h"
#include "support/ErrorReport.h"
#include "support/IniFiles.h"
#include "support/Lang.h"

namespace vt::update {

using support::GetLangString;
using support::kAppTitle;

namespace {
std::int16_t versionNumber(const std::string& part) {
    if (part.empty()) throw support::Failure(kErrTypeMismatch, "Type mismatch");
    long v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') throw support::Failure(kErrTypeMismatch, "Type mismatch");
        v = v * 10 + (c - '0');
        if (v > 32767) throw support::Failure(kErrOverflow, "Overflow");
    }
    return static_cast<std::int16_t>(v);
}
}  // namespace

bool CUpdate::isNewer() const {
    return std::tuple{major_, minor_, revision_} >
           std::tuple{support::kVersionMajor, support::kVersionMinor, support::kVersionRevision};
}

std::string CUpdate::versionText() const {
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(revision_);
}

void CUpdate::CheckMiseAjour(support::Core& core) const {
    auto& desk = core.platform.desktop;
    if (!isNewer()) {
        desk.messageBox(GetLangString(core, "0072"), platform::kInformation,
                        GetLangString(core, "0073"));
        return;
    }
    int answer =
        desk.messageBox(GetLangString(core, "0068"), platform::kYesNo | platform::kExclamation,
                        GetLangString(core, "0069"));
    if (answer == platform::kIdYes) {
        // The browser not opening is not worth a report: the user can still go there.
        const std::string page = projectPageAddress(core);
        if (!page.empty()) {
            try {
                desk.openDocument(page);
            } catch (const std::exception&) {
            }
        }
        return;
    }
    desk.messageBox(GetLangString(core, "0070"), platform::kInformation,
                    GetLangString(core, "0071"));
}

CUpdate VersionFromText(const std::string& sDerniereVersion) {
    // Positions count the characters of the file, one byte each in its code page.
    const std::string v = support::utf8ToCp1252(sDerniereVersion);
    CUpdate u;
    u.setMajorOnLine(versionNumber(v.substr(0, 1)));
    u.setMinorOnLine(versionNumber(v.size() > 2 ? v.substr(2, 1) : ""));
    u.setRevisionOnLine(versionNumber(v.size() > 4 ? v.substr(4) : ""));
    return u;
}

bool isHostAndPort(const std::string& text) {
    std::string host = text;
    if (auto colon = text.find(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string port = text.substr(colon + 1);
        if (port.empty() || port.size() > 5) return false;
        long p = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            p = p * 10 + (c - '0');
        }
        if (p < 1 || p > 65535) return false;
    }
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    char previous = '.';
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok || (c == '.' && previous == '.')) return false;
        previous = c;
    }
    return true;
}

std::string serverOf(const std::string& setting) {
    std::string host = setting;
    // An address written out whole names the same server; plain http is not kept, whoever stands
    // on the way could answer it (and send the user a download of their own).
    for (const char* scheme : {"https://", "http://"}) {
        const std::string_view s(scheme);
        if (host.size() >= s.size() && support::equalsNoCase(host.substr(0, s.size()), s)) {
            host.erase(0, s.size());
            if (!host.empty() && host.back() == '/') host.pop_back();
            // http's own port means nothing for https.
            if (s == "http://" && host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0)
                host.resize(host.size() - 3);
            break;
        }
    }
    return isHostAndPort(host) ? host : "";
}

std::string projectPageAddress(const support::Core& core) {
    std::string host = support::ReadINI(core, support::kSectionAddresses, kKeyProjectHost);
    if (host.empty()) host = kDefaultProjectHost;
    host = serverOf(host);
    if (host.empty()) return "";
    return "https://" + host + kProjectPagePath;
}

}  // namespace vt::update
