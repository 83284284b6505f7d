// The dial worker and the main window's side of it. The worker hands the blocking dial to the
// platform, which runs it off the user-interface thread, and raises Result or Error on the
// user-interface thread once the dial is over; AutoDialThreaded waits for that report while
// events keep running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialer/DialerState.h"
#include "forms/Form.h"
#include "platform/Loop.h"
#include "platform/RemoteAccess.h"
#include "support/Core.h"

namespace vt::dialer {

class CMultithreadingRasdial : public std::enable_shared_from_this<CMultithreadingRasdial> {
  public:
    // ras may be null on a host without remote access: the worker then reports an Error.
    CMultithreadingRasdial(platform::RemoteAccess& ras, platform::Loop& loop)
        : ras_(ras), loop_(loop) {}

    // Events, raised on the user-interface thread, at most one of them per dial.
    std::function<void(std::uint32_t HandleRasConn, std::int32_t ReturnCode)> Result;
    std::function<void(const std::string& Message)> Error;

    // Must be called on an object owned by a shared_ptr: a report that arrives after the owner
    // released the worker is dropped.
    void RasDialThreaded(std::int32_t iThreadIndex, const platform::PhoneEntry& entry);
    // When set, the VPN is based on the connection of this interface (the box's, while only the
    // VPN's servers are reachable through it).
    std::string sInterfaceBase;

  private:
    void raiseError(std::int32_t number, const std::string& description, int step);

    platform::RemoteAccess& ras_;
    platform::Loop& loop_;
};

// "Error 5 (description) line 50 in RasDialThreaded of CMultithreadingRasdial"; step 0 gives
// "(none)".
std::string RasdialErrorMessage(std::int32_t number, const std::string& description, int step);

// Starts the worker for dialer.connEntry and returns at once. Its failure is reported as window's,
// which must outlive the worker.
void CreateThreadPourRasdial(support::Core& core, DialerState& dialer, forms::Form& window);
void m_clsRasdial_Result(support::Core& core, DialerState& dialer, std::uint32_t HandleRasConn,
                         std::int32_t ReturnCode);
void m_clsRasdial_Error(support::Core& core, DialerState& dialer, forms::Form& window,
                        const std::string& Message);

}  // namespace vt::dialer
