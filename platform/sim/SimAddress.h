// Addresses a test writes as text: a typo in a fixture must fail loudly, not become 0.0.0.0.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/RouteSwitch.h"

namespace vt::sim {

inline platform::Ipv4 mustParse(const std::string& address) {
    auto v = platform::parseDottedIpv4(address);
    if (!v) throw std::invalid_argument("not a dotted address: " + address);
    return *v;
}

}  // namespace vt::sim
