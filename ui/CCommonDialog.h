// The open-file dialog as an object: the caller fills its properties, asks ShowOpen, and reads
// the chosen file back from them. One object per file to pick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace vt::forms {
class Form;
}

namespace vt::ui {

// The platform flags the configuration dialog asks for: no read-only box, the path and the file
// must exist.
inline constexpr std::int32_t kOfnHideReadOnly = 0x4;
inline constexpr std::int32_t kOfnPathMustExist = 0x800;
inline constexpr std::int32_t kOfnFileMustExist = 0x1000;
// Below this the buffer could not hold an ordinary path.
inline constexpr std::int16_t kMinFileBuffer = 260;

class CCommonDialog {
  public:
    explicit CCommonDialog(platform::Desktop& desktop) : desktop_(desktop) {}

    std::string Filter;  // "description|pattern|description|pattern…"
    std::int16_t FilterIndex = 0;
    std::string FileName;
    std::string FileTitle;
    std::string DefaultExt;
    std::string DialogTitle;
    std::string InitDir;
    std::int32_t Flags = 0;
    std::int16_t MaxFileSize = kMinFileBuffer;
    forms::Form* Parent = nullptr;

    // True when the user chose a file: FileName is then its full path and FileTitle its name.
    // Cancelled or failed: false, and no property changes.
    bool ShowOpen();

    // The filter text as the desktop's dialog takes it: one entry per complete pair, in order.
    static std::vector<platform::Desktop::FileFilter> parseFilter(const std::string& filter);

  private:
    platform::Desktop& desktop_;
};

}  // namespace vt::ui
