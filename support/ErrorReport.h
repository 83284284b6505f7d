// Guarded operations and the error report. A guarded operation records the step it is in; on a
// failure it stops, the report dialog shows one line describing it, and the operation's variant
// decides what follows (the main window shown again, a reminder balloon, or nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "forms/Form.h"
#include "support/Core.h"

namespace vt::support {

// A failure the program raises or maps from the system, with its report number.
struct Failure : std::runtime_error {
    Failure(std::int32_t n, const std::string& description)
        : std::runtime_error(description), number(n) {}
    std::int32_t number;
};

// Numbers the program gives a meaning of its own.
inline constexpr std::int32_t kErrShowWhileModal = 401;  // a window shown while a modal one is up
inline constexpr std::int32_t kErrDialFailed = 9999;     // the dial worker reported a failure
// Failures of the language's own library, mapped to the numbers reports have always used.
inline constexpr std::int32_t kErrSubscript = 9;    // an index out of range
inline constexpr std::int32_t kErrInvalidCall = 5;  // anything else

inline constexpr const char* kReportHeader =
    "Ah non pas cool, une erreur s'est produite. Merci de me contacter en cliquant sur le bouton. "
    "Ça va COPIER l'erreur et vous n'aurez qu'à faire COLLER dans mon FORMULAIRE.";
inline constexpr const char* kReminderTitle = "Faites un clic droit puis COLLER dans le formulaire";

enum class Variant { MainWindow, Balloon, ReportOnly };

// The step a guarded operation has reached: step(10), step(20), ...
class Step {
  public:
    void operator()(int n) { n_ = n; }
    int number() const { return n_; }

  private:
    int n_ = 0;
};

struct GuardOptions {
    Variant variant = Variant::MainWindow;
    bool silent401 = false;  // a 401 ends the operation without a report
};

// Runs body; on a failure reports it under name for window and applies the variant. Returns true
// when body ran to its end.
bool Guarded(Core& core, forms::Form& window, const std::string& name, GuardOptions options,
             const std::function<void(Step&)>& body);

// The report itself: builds the line, shows the dialog (not for 401), returns once it closed.
void HandleError(Core& core, const forms::Form& window, const std::string& procedure,
                 const std::string& header, std::int32_t number, const std::string& description,
                 int step);
std::string ReportLine(const std::string& systemName, const std::string& version,
                       std::int32_t number, const std::string& window, const std::string& procedure,
                       int step, const std::string& description);
// On this platform the report names the operating system itself.
std::string GetVersionWindows(Core& core);
std::string ReportVersion(const Core& core);  // "1.4.14", " P" added for the portable package
std::string ContactPage(const Core& core);

}  // namespace vt::support
