// The status tile: a small borderless window on the desktop, dark while the VPN is connected and
// red while it is not, dragged with the left button, with a five-entry menu on the right button.
// CWidget holds the shaping, tooltip, drag and menu mechanics; FrmWidget is the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/Form.h"
#include "supervisor/Program.h"
#include "support/Core.h"
#include "ui/FrmWidgetLayout.h"

namespace vt::ui {

// The tile is drawn at 200 of 255: the desktop shows a little through it.
inline constexpr int kTileOpacity = 200;
// The menu CWidget builds in the shaped window, one entry per command number.
inline constexpr const char* kWidgetMenu = "mnuWidget";
inline constexpr const char* kWidgetMenuEntry = "mnuWidgetEntry";
std::string widgetMenuEntryKey(int number);  // "mnuWidgetEntry(3)"
// Menu styles that have a meaning here; any other bit is ignored.
inline constexpr std::uint32_t kMfString = 0;
inline constexpr std::uint32_t kMfGrayed = 1;
inline constexpr std::uint32_t kMfDisabled = 2;
inline constexpr std::uint32_t kMfSeparator = 0x800;

class CWidget {
  public:
    explicit CWidget(support::Core& core) : core_(core) {}
    ~CWidget();  // its tooltip goes with it
    CWidget(const CWidget&) = delete;
    CWidget& operator=(const CWidget&) = delete;

    // The window takes the picture's size and shows it; the key colour becomes see-through and
    // the rest is drawn at opacity (0 to 255).
    void DoShape(forms::Form& window, const forms::Control& picture, forms::Color key, int opacity);
    // Replaces the tooltip; a null parent leaves none.
    void ToolTipCreate(forms::Form* parent, const std::string& text, const std::string& title,
                       std::uint32_t icon);
    void MenuPopupAdd(const std::string& caption, std::uint32_t style);
    // Pops the entries up at the pointer; the 1-based number of the chosen one, 0 for none.
    int MenuPopup();
    // Lets the system move the window with the pointer, the button being held down.
    void Moving(forms::Form& window);

    forms::Form* ToolTipParent() const { return tipParent_; }
    const std::string& ToolTipText() const { return tipText_; }
    const std::string& ToolTipTitle() const { return tipTitle_; }
    std::uint32_t ToolTipIcon() const { return tipIcon_; }

  private:
    void destroyTip();

    support::Core& core_;
    forms::Form* shaped_ = nullptr;
    forms::Control* tipWindow_ = nullptr;  // the control that carries the tip, null when none
    forms::Form* tipParent_ = nullptr;
    std::string tipText_;
    std::string tipTitle_;
    std::uint32_t tipIcon_ = 0;
    std::vector<std::string> captions_;
    std::vector<std::uint32_t> styles_;
};

class FrmWidget {
  public:
    explicit FrmWidget(supervisor::Program& prog);
    ~FrmWidget();
    FrmWidget(const FrmWidget&) = delete;
    FrmWidget& operator=(const FrmWidget&) = delete;

    forms::Form& form() { return *form_; }
    // Loads the window when needed and shows it, non-modally.
    void show();
    void ChangeState(bool connected);
    // The main window back in front, as the tray's "show" does.
    void ShowApp();

  private:
    void Form_Load();
    void Form_QueryUnload();
    void Form_MouseDown(const forms::MouseArgs& args);
    void Form_MouseUp(const forms::MouseArgs& args);
    void close();

    supervisor::Program& prog_;
    std::unique_ptr<forms::Form> form_;
    forms::FrmWidgetControls ui_;
    std::unique_ptr<CWidget> widget_;
};

// The tray's "Afficher le widget": the tile shown, then in the supervision's current state.
void mnuPopupWidget_Click(supervisor::Program& prog, FrmWidget& widget);
// Gives the supervision its hooks to the tile and the tray menu its entry. The program keeps the
// tile alive; the second form lets the caller keep a hand on it.
void wireWidget(supervisor::Program& prog);
void wireWidget(supervisor::Program& prog, std::shared_ptr<FrmWidget> widget);

}  // namespace vt::ui
