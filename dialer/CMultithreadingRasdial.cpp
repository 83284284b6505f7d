#include "dialer/CMultithreadingRasdial.h"

#include <exception>
#include <system_error>

#include "support/ErrorReport.h"

namespace vt::dialer {

using support::Failure;

namespace {
// The number a failure of the worker is reported with: the program's own, the system's, or the
// catch-all the reports use for the language's library.
std::int32_t numberOf(const std::exception& e) {
    if (auto* f = dynamic_cast<const Failure*>(&e)) return f->number;
    if (auto* s = dynamic_cast<const std::system_error*>(&e)) return s->code().value();
    return support::kErrInvalidCall;
}

// Step numbers of the worker's report lines.
constexpr int kStepPrepare = 20;
constexpr int kStepEntryName = 30;
constexpr int kStepDial = 50;

}  // namespace

std::string RasdialErrorMessage(std::int32_t number, const std::string& description, int step) {
    return "Error " + std::to_string(number) + " (" + description + ") line " +
           (step ? std::to_string(step) : std::string("(none)")) +
           " in RasDialThreaded of CMultithreadingRasdial";
}

void CMultithreadingRasdial::raiseError(std::int32_t number, const std::string& description,
                                        int step) {
    // Even a failure met before the dial started reaches the main window as an event, after the
    // caller has begun to wait, as it would from a thread of its own.
    std::weak_ptr<CMultithreadingRasdial> self = weak_from_this();
    std::string message = RasdialErrorMessage(number, description, step);
    loop_.post([self, message] {
        if (auto me = self.lock(); me && me->Error) me->Error(message);
    });
}

void CMultithreadingRasdial::RasDialThreaded(std::int32_t /*iThreadIndex*/,
                                             const platform::PhoneEntry& entry) {
    support::Step step;
    try {
        step(kStepPrepare);
        step(kStepEntryName);
        std::weak_ptr<CMultithreadingRasdial> self = weak_from_this();
        // The platform takes the entry's saved credentials itself; the program never sees them.
        step(kStepDial);
        auto report = [self](platform::DialOutcome outcome) {
            auto me = self.lock();
            if (!me) return;  // released: nobody waits for this dial any more
            if (outcome.failure) {
                me->raiseError(outcome.failure->number, outcome.failure->description, kStepDial);
                return;
            }
            if (me->Result) me->Result(outcome.handle, outcome.returnCode);
        };
        ras_.dialEntry(entry, sInterfaceBase, report);
    } catch (const std::exception& e) {
        raiseError(numberOf(e), e.what(), step.number());
    }
}

void CreateThreadPourRasdial(support::Core& core, DialerState& dialer, forms::Form& window) {
    auto worker = std::make_shared<CMultithreadingRasdial>(core.platform.ras, core.platform.loop);
    worker->Result = [&core, &dialer](std::uint32_t handle, std::int32_t code) {
        m_clsRasdial_Result(core, dialer, handle, code);
    };
    worker->Error = [&core, &dialer, &window](const std::string& message) {
        m_clsRasdial_Error(core, dialer, window, message);
    };
    worker->sInterfaceBase = core.state.sInterfaceBox;
    dialer.m_clsRasdial = worker;
    std::int32_t threadIndex = 0;
    worker->RasDialThreaded(++threadIndex, dialer.connEntry);
}

void m_clsRasdial_Result(support::Core&, DialerState& dialer, std::uint32_t HandleRasConn,
                         std::int32_t ReturnCode) {
    dialer.m_clsRasdial.reset();
    dialer.hRasConnDial = HandleRasConn;
    dialer.lRasdialReturnCode = ReturnCode;
    dialer.bRasdialTermine = true;
}

void m_clsRasdial_Error(support::Core& core, DialerState& dialer, forms::Form& window,
                        const std::string& Message) {
    dialer.m_clsRasdial.reset();
    // This dial made no connection: what an earlier dial reported must not pass for its result.
    dialer.hRasConnDial = 0;
    dialer.lRasdialReturnCode = support::kErrDialFailed;
    support::Guarded(core, window, "m_clsRasdial_Error", {support::Variant::Balloon, false},
                     [&](support::Step&) { throw Failure(support::kErrDialFailed, Message); });
    dialer.bRasdialTermine = true;
}

}  // namespace vt::dialer
