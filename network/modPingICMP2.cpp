#include "network/modPingICMP2.h"

#include "network/CGetOthersIp.h"
#include "network/NetworkTiming.h"
#include "platform/Icmp.h"
#include "support/Cp1252.h"
#include "support/Lang.h"

namespace vt::network {

bool PingIP(support::Core& core, const std::string& address, std::string& replyAddress) {
    try {
        // The lookup's buffer holds this many characters; a longer text never becomes a target.
        if (support::charCount(address) > kMaxHostNameChars) return false;
        platform::Icmp& icmp = core.platform.icmp;
        // A name that does not resolve is still probed, at address 0, which nobody answers.
        const platform::Ipv4 target = icmp.resolve(address).value_or(0);
        const platform::EchoReply reply = icmp.echo(
            target, {kPingTtl, std::string(kPingDataSize, kPingDataByte), kPingTimeoutMs});
        if (reply.outcome == platform::EchoOutcome::NoSocket) {
            core.platform.desktop.messageBox(support::GetLangString(core, "0053"),
                                             platform::kOkOnly, support::kAppTitle);
            return false;
        }
        if (reply.outcome != platform::EchoOutcome::Replied) return false;
        std::string from = CGetOthersIp::IpToString(reply.from);
        if (reply.status != platform::kIpSuccess) return false;
        replyAddress = from;
        return true;
    } catch (const std::exception&) {
        // A probe that breaks down is a link that did not answer; nobody is told.
        return false;
    }
}

bool PingIP(support::Core& core, const std::string& address) {
    std::string ignored;
    return PingIP(core, address, ignored);
}

}  // namespace vt::network
