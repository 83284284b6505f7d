// The program's only probe of a link: one echo, a good answer within the time-out or not.
#pragma once

#include <string>

#include "support/Core.h"

namespace vt::network {

// True when a reply with status 0 came back within the time-out; replyAddress then holds the
// dotted address that answered and is left alone otherwise. Without a socket to send with the
// user is told (message "0053") and the result is False.
bool PingIP(support::Core& core, const std::string& address, std::string& replyAddress);
bool PingIP(support::Core& core, const std::string& address);

}  // namespace vt::network
