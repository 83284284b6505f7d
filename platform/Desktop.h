// What the desktop gives a window beyond drawing it: message boxes, showing and closing windows,
// popup menus, the clipboard, the cursor, and opening a document or a web address.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vt::forms {
class Form;
}

namespace vt::platform {

// Message box styles and answers, with the values the program's callers combine.
enum MsgStyle : int {
    kOkOnly = 0,
    kOkCancel = 1,
    kYesNo = 4,
    kCritical = 16,
    kQuestion = 32,
    kExclamation = 48,
    kInformation = 64,
};
enum MsgAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class Desktop {
  public:
    virtual ~Desktop() = default;
    virtual int messageBox(const std::string& text, int style, const std::string& caption) = 0;
    // Make the form's window exist and show it. A modal show returns once the form is closed
    // (its window gone); the timers keep running meanwhile.
    virtual void showForm(forms::Form& form, bool modal) = 0;
    // Take the form's window down for good (the form was unloaded).
    virtual void destroyForm(forms::Form& form) = 0;
    virtual void popupMenu(forms::Form& form, const std::string& menuName) = 0;
    virtual void setForeground(forms::Form& form) = 0;
    virtual void setFocus(forms::Form& form, const std::string& controlKey) = 0;
    // A move of the window started by the user's button press (dragging a borderless tile).
    virtual void startSystemMove(forms::Form& form) = 0;
    virtual bool clipboardClear() = 0;
    virtual bool clipboardSetText(const std::string& text) = 0;
    // Open a file or an address with the desktop's opener, as the desktop user.
    virtual bool openDocument(const std::string& target) = 0;
    virtual bool setHandCursor() = 0;
    // The busy pointer over the whole program while a long operation runs.
    virtual void setBusyPointer(bool busy) = 0;
    // The open-file dialog: filters are (description, pattern) pairs; nothing when cancelled.
    struct FileFilter {
        std::string description;
        std::string pattern;
    };
    virtual std::optional<std::string> openFileDialog(const std::string& title,
                                                      const std::vector<FileFilter>& filters,
                                                      const std::string& initialFolder) = 0;
    // Screen size in twips, for centring and for placing windows.
    virtual int screenWidthTwips() = 0;
    virtual int screenHeightTwips() = 0;
};

}  // namespace vt::platform
