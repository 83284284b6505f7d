// The about box: the program's name and version, a few lines about it, and links to its read-me
// document, its download page, a donation page and the author's site.
#pragma once

#include <memory>
#include <string>

#include "forms/Form.h"
#include "supervisor/Program.h"
#include "support/Core.h"
#include "ui/FrmAboutLayout.h"

namespace vt::ui {

// The donation page is a setting, by default a page of the site.
inline constexpr const char* kKeyDonationPage = "PageDon";
inline constexpr const char* kDefaultDonationPath = "/p/don.html";
// The read-me document beside the program; a language file names its own in the link's tag.
inline constexpr const char* kNoticeFile = "Lisez-moi.html";

// "VPN Tessavon - 1.4.14", or "VPN Tessavon 1.4.14 portable" for the portable package.
std::string AboutTitle(const support::Core& core);
std::string DonationPage(const support::Core& core);
// Links open only as web pages: a language or settings file must not be able to make the box
// open a local file or program instead.
bool isWebPage(const std::string& address);
// The read-me document the notice link opens: the file its tag names in the program folder, or
// the built-in one when the tag is no plain file name (a language file must not reach elsewhere).
std::string NoticePath(const support::Core& core, const std::string& tag);

class FrmAbout {
  public:
    explicit FrmAbout(supervisor::Program& prog);
    ~FrmAbout();
    FrmAbout(const FrmAbout&) = delete;
    FrmAbout& operator=(const FrmAbout&) = delete;

    forms::Form& form() { return *form_; }
    // Loads the box when needed and shows it; a modal show returns once it is closed.
    void show(bool modal);

  private:
    void Form_Load();
    void hoverLink(forms::Control& link);
    void clearUnderlines();
    void openAddress(const std::string& address);

    supervisor::Program& prog_;
    std::unique_ptr<forms::Form> form_;
    forms::FrmAboutControls ui_;
};

// The main window's "?": modal, and nothing while a dial runs.
void cmdAbout_Click(supervisor::Program& prog, FrmAbout& about);
// The tray's "À propos": not modal.
void mnuPopupAbout_Click(supervisor::Program& prog, FrmAbout& about);
void wireAbout(supervisor::Program& prog);
void wireAbout(supervisor::Program& prog, std::shared_ptr<FrmAbout> about);

}  // namespace vt::ui
