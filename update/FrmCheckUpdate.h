// The update check window: on each activation it downloads the published version file, reads the
// version from it, lets CUpdate tell the user, and closes itself one second after the verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "forms/Form.h"
#include "support/Core.h"
#include "update/CDownloader.h"
#include "update/FrmCheckUpdateLayout.h"

namespace vt::update {

// Where the version file is published.
inline constexpr const char* kKeyUpdateHost = "ServeurTelechargement";
inline constexpr const char* kDefaultUpdateHost = "downloads.tessavon.example.org";
inline constexpr const char* kVersionFilePath = "/project/dureravoduv/Windows/Version/version.ini";
inline constexpr const char* kVersionFileName = "version.ini";
inline constexpr const char* kVersionSection = "Dernière version";
inline constexpr const char* kVersionKey = "v";

// https:// + the download server's setting (serverOf) + the version file's path. Throws when the
// setting names no server.
std::string updateFileAddress(const support::Core& core);

class FrmCheckUpdate : public std::enable_shared_from_this<FrmCheckUpdate> {
  public:
    // A window that nobody shows yet; ShowCheckUpdate is the way to open one.
    static std::shared_ptr<FrmCheckUpdate> create(support::Core& core);
    ~FrmCheckUpdate();
    FrmCheckUpdate(const FrmCheckUpdate&) = delete;
    FrmCheckUpdate& operator=(const FrmCheckUpdate&) = delete;

    forms::Form& form() { return *form_; }
    const std::string& sDerniereVersion() const { return sDerniereVersion_; }
    // The busy pointer the window shows over the whole program while the file is on its way.
    bool busyPointer() const { return busyPointer_; }
    const std::shared_ptr<CDownloader>& m_clsDownload() const { return m_clsDownload_; }

    void Form_Load();
    void Form_Activate();  // reports as "TimerStart_Timer"
    void Form_Unload();
    void m_clsDownload_Finished(const std::string& vsURL, const std::string& vsTarget);
    void m_clsDownload_Error(const std::string& vsURL, const std::string& vsMessage,
                             std::int32_t vnCode);
    void TimerUnloadMe_Timer();

    // Takes the window down at once, without its close handling (the program is ending).
    void release();
    // Keeps the window alive until the program ends even when nobody else holds it.
    void keepWithMainWindow();

  private:
    explicit FrmCheckUpdate(support::Core& core);
    void wire();
    std::shared_ptr<CDownloader> newDownloader();
    void setBusyPointer(bool busy);
    void armUnloadMe();
    // Removes the private file the version was downloaded into, once read or given up.
    void dropVersionFile();

    support::Core& core_;
    std::unique_ptr<forms::Form> form_;
    forms::FrmCheckUpdateControls ui_;
    std::shared_ptr<CDownloader> m_clsDownload_;
    std::string sDerniereVersion_;
    std::string versionFile_;  // the private file of the download on its way, "" when none
    bool busyPointer_ = false;
    bool registered_ = false;  // in the program's loaded windows
    struct Anchor;
    std::weak_ptr<Anchor> anchor_;
};

// Shows the update check window, modal or not. An open one is brought forward when shown
// without blocking; shown modally, it starts over as a modal window. Returns the window shown.
std::shared_ptr<FrmCheckUpdate> ShowCheckUpdate(support::Core& core, bool modal);

// The tray and main-window menu command "Vérifier les mises à jour".
void mnuPopupCheckUpdate_Click(support::Core& core);
// The configuration dialog's button for the same check.
void cmdUpdate_Click(support::Core& core, forms::Form& frmConfig);

}  // namespace vt::update
