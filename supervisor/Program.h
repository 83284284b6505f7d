// One running program: its core services, its settings, the supervision state and its windows.
// Everything the program remembers between two events lives here, nowhere else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "support/Core.h"
#include "support/ErrorReport.h"
#include "ui/forms/Form.h"

namespace vt::supervisor {

class Program {
public:
    explicit Program(platform::Platform& platform);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    support::Core core;
    support::Settings& settings;
    support::SupervisorState& state;
    forms::Form& frmMain() { return *frmMain_; }

    // The process entry. Returns once the main window has been shown; the caller then runs the
    // event loop until the main window is gone.
    void Main();
    bool running() const;

private:
    std::unique_ptr<forms::Form> frmMain_;
};

// Guarded wrappers keep the main window's report name next to the procedure.
bool guardedMain(Program& prog, const std::string& name,
                 const std::function<void(support::Step&)>& body);

}  // namespace vt::supervisor
