/*
 * Runs operations under a guard and turns their exceptions into a one-line report shown in a modal
 * dialog. Guarded catches the failure and hands it to HandleError, which stores the texts in
 * core.report, builds and wires the dialog, and returns once it is gone. The dialog's button sets
 * bErreurCopiee there, and Guarded reads it afterwards to decide on the reminder balloon.
 */
#include "support/ErrorReport.h"

#include <memory>

#include "support/FormLifecycle.h"
#include "support/FrmMessageErreurLayout.h"
#include "support/Lang.h"
#include "support/Systray.h"
#include "support/Translate.h"

namespace vt::support {

std::string GetVersionWindows(Core& core) {
    return core.platform.system.osName();
}

std::string ReportVersion(const Core& core) {
    return Core::version() + (core.portable() ? " P" : "");
}

std::string ContactPage(const Core& core) {
    return core.siteAddress() + kContactPath;
}

std::string ReportLine(const std::string& systemName, const std::string& version,
                       std::int32_t number, const std::string& window, const std::string& procedure,
                       int step, const std::string& description) {
    // Step 0 means that no step was recorded: the line then says "(non spécifiée)" where step 20
    // would give "à la ligne 20".
    return systemName + " - " + version + " - L'erreur " + std::to_string(number) +
           " s'est produite dans la fenêtre " + window + " de la procédure " + procedure +
           " à la ligne " + (step ? std::to_string(step) : std::string("(non spécifiée) ")) +
           " : " + description + "\r\n";
}

namespace {

// The handlers keep references to core and ui, so both must outlive every event the dialog can
// still receive; HandleError holds ui on its stack until the dialog is closed and unbound.
void wireReportDialog(Core& core, const forms::FrmMessageErreurControls& ui) {
    ui.form.onLoad = [&core, &ui] {
        // The built-in tooltip names the configured site; a language file may still replace it.
        ui.cmdQuitter.setToolTip("Renvoie au formulaire de " + core.siteAddress() +
                                 " en copiant l'erreur");
        TranslateForm(core, ui.form);
        // Filled in after TranslateForm, so the report texts and the title stand whatever the
        // translation did to those controls.
        ui.txtEntete.setText(core.report.sEntete);
        ui.txtErreur.setText(core.report.sErreur);
        ui.form.setCaption(kAppTitle);
        ui.form.setIcon("");
        ui.timerDemarrage.setInterval(1);
        ui.timerDemarrage.setEnabled(true);
    };
    // Fires once: it switches itself off, then puts the focus on the button.
    ui.timerDemarrage.onTimer = [&core, &ui] {
        ui.timerDemarrage.setEnabled(false);
        core.platform.desktop.setFocus(ui.form, ui.cmdQuitter.key());
    };
    auto focusOk = [&core, &ui](const forms::MouseArgs&) {
        core.platform.desktop.setFocus(ui.form, ui.cmdQuitter.key());
    };
    ui.txtEntete.onMouseDown = focusOk;
    ui.txtErreur.onMouseDown = focusOk;
    ui.cmdQuitter.onClick = [&core, &ui] {
        // Each step stands alone: an unusable clipboard still opens the form and counts as done.
        core.platform.desktop.clipboardClear();
        core.platform.desktop.clipboardSetText(ui.txtErreur.text() + "\r\n\r\n");
        core.platform.desktop.openDocument(ContactPage(core));
        core.platform.loop.processEvents();
        core.report.bErreurCopiee = true;
        UnloadForm(core, ui.form, forms::kCloseFromCode);
    };
    ui.form.onQueryUnload = [&core, &ui](int& cancel, int reason) {
        // Only a close from the control menu asks for confirmation. The button closes with
        // kCloseFromCode and passes straight through.
        if (reason != forms::kCloseFromControlMenu) return;
        int answer = core.platform.desktop.messageBox(
            GetLangString(core, "0051") + "\r\n" + GetLangString(core, "0052"),
            platform::kQuestion | platform::kOkCancel, kAppTitle);
        if (answer == platform::kIdCancel) {
            // A non-zero cancel makes UnloadForm return false and leave the dialog loaded.
            cancel = 1;
            core.platform.desktop.setFocus(ui.form, "");
        }
    };
}

}  // namespace

void HandleError(Core& core, const forms::Form& window, const std::string& procedure,
                 const std::string& header, std::int32_t number, const std::string& description,
                 int step) {
    // Cleared for each report, so that a copy made for an earlier error cannot trigger the balloon
    // for this one.
    core.report.bErreurCopiee = false;
    // An empty header leaves the previous report's header in place.
    if (!header.empty()) core.report.sEntete = header + "\r\n\r\n";
    core.report.sErreur = ReportLine(GetVersionWindows(core), ReportVersion(core), number,
                                     window.name(), procedure, step, description);
    // The report texts are already stored at this point, but no second dialog is opened over the
    // modal one.
    if (number == kErrShowWhileModal) return;
    auto dlg = forms::makeFrmMessageErreur();
    const forms::FrmMessageErreurControls ui(*dlg);
    wireReportDialog(core, ui);
    ShowForm(core, *dlg, true);
    // The dialog may still be loaded if the desktop gave up on it; it must not outlive its model.
    if (dlg->loaded() || isLoaded(core, *dlg)) {
        // Without its query-unload handler the dialog cannot cancel. The loaded flag is forced on
        // because UnloadForm returns early without it, which would leave a dangling pointer in
        // core.loadedForms once dlg is destroyed.
        dlg->onQueryUnload = nullptr;
        dlg->setLoaded(true);
        UnloadForm(core, *dlg, forms::kCloseFromCode);
    }
    core.platform.loop.unbind(*dlg);
}

bool Guarded(Core& core, forms::Form& window, const std::string& name, GuardOptions options,
             const std::function<void(Step&)>& body) {
    // Declared outside the try so that the last step reached survives the exception: a throw after
    // step(20) reports 20.
    Step step;
    std::int32_t number = 0;
    std::string description;
    try {
        body(step);
        return true;
    } catch (const Failure& f) {
        // The specific handlers come before std::exception, which would otherwise catch these too
        // and lose their numbers. Anything not derived from std::exception passes through Guarded.
        number = f.number;
        description = f.what();
    } catch (const std::out_of_range& e) {
        number = kErrSubscript;
        description = e.what();
    } catch (const std::exception& e) {
        number = kErrInvalidCall;
        description = e.what();
    }
    if (options.silent401 && number == kErrShowWhileModal) return false;
    HandleError(core, window, name, kReportHeader, number, description, step.number());
    if (options.variant == Variant::ReportOnly) return false;
    if (options.variant == Variant::MainWindow && core.frmMain) {
        core.frmMain->setVisible(true);
        core.platform.desktop.showForm(*core.frmMain, false);
        core.platform.desktop.setFocus(*core.frmMain, "");
    }
    // Reached by MainWindow and Balloon only. After a copy, MainWindow minimises the window it has
    // just shown again, and both variants show the reminder to paste.
    if (core.report.bErreurCopiee && core.frmMain) {
        if (options.variant == Variant::MainWindow)
            core.frmMain->setWindowState(forms::WindowState::Minimized);
        ShowTrayBalloon(core, *core.frmMain, kAppTitle, kReminderTitle);
    }
    return false;
}

}  // namespace vt::support
