// What every part of the program shares: the platform, the program folder, and the state of the
// few services that live for the whole run (language, error reports, the tray icon record).
// One Core per running program; tests build as many as they like.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"
#include "support/State.h"
#include "support/Systray.h"

namespace vt::forms {
class Form;
}

namespace vt::support {

inline constexpr const char* kAppTitle = "VPN Tessavon";
inline constexpr const char* kExeName = "DurEravoduv";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 4;
inline constexpr int kVersionRevision = 14;
// Only the portable package ships this file beside the executable.
inline constexpr const char* kPortableMarker = "DurEravoduv-portable.so";

// Addresses the program opens live in the settings file, with these values until a user or a
// packager changes them.
inline constexpr const char* kSectionAddresses = "Adresses";
inline constexpr const char* kKeySiteAddress = "Site";
inline constexpr const char* kDefaultSiteAddress = "https://tessavon.example.org";
inline constexpr const char* kContactPath = "/p/formulaire.html";

struct LangState {
    std::string sCurrentLanguage;
    std::vector<std::string> colLangues;
    bool bLanguesListees = false;
    // Texts already read from a language file, good while the file stays the version they were
    // read from.
    struct TextsRead {
        std::string path;
        platform::FileVersion version;
        std::map<std::string, std::string> texts;
    } lus;
};

struct ReportState {
    std::string sEntete;
    std::string sErreur;
    bool bErreurCopiee = false;
    // A save failed and the user was told: once per run is enough.
    bool bEcritureSignalee = false;
};

// A log the program appends to: its keys and the version its last append left, so that the next
// entry needs neither a read nor a rewrite of the file while nobody else has changed it.
struct LogTail {
    platform::FileVersion version;
    std::unordered_set<std::string> keys;  // of its "Log info" section, as the file spells them
};

struct Core {
    Core(platform::Platform& platform, std::string folder)
        : platform(platform), programFolder(folder), userFolder(folder), readFolders{folder} {}

    platform::Platform& platform;
    std::string programFolder;             // the executable's
    std::string userFolder;                // where the program writes its files
    std::vector<std::string> readFolders;  // where it looks for language files and documents
    // The executable's folder when others may change it, so that its files went elsewhere.
    std::string refusedFolder;
    Settings settings;
    RunState state;
    LangState lang;
    ReportState report;
    Systray systray;
    forms::Form* frmMain = nullptr;
    std::vector<forms::Form*> loadedForms;  // in the order they were loaded
    bool bFormModal = false;
    std::map<std::string, LogTail> logs;  // by path

    // Decides the user's folder and the read folders for this executable, makes the user's folder
    // when it is not there yet, and holds the folders it looked at (System::holdFolder).
    void settleFolders();
    // A file the program writes (and reads back): settings, language choice, logs, downloads.
    std::string file(const std::string& name) const;
    // A file it only reads: the first read folder that holds it (the last one when none does).
    std::string readableFile(const std::string& name) const;
    // The portable marker, this user's own, in a folder of this user's alone.
    bool portable() const;
    // "1.4.14"
    static std::string version();
    std::string siteAddress() const;
};

}  // namespace vt::support
