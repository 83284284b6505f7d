// The kernel's IPv4 addresses and neighbours, read over rtnetlink.
#pragma once

#include <linux/netlink.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AddressTables.h"

namespace vt::linuxos {

class Fd;

// An rtnetlink socket kept open between requests, for callers that ask the kernel every tick.
// It lives in the network namespace its first request was made in. An answer that broke off
// closes it, so that nothing left of one answer is ever read as part of the next; the next
// request opens a fresh one. Requests from several threads take turns.
class RtnetlinkSocket {
  public:
    RtnetlinkSocket();
    ~RtnetlinkSocket();
    RtnetlinkSocket(const RtnetlinkSocket&) = delete;
    RtnetlinkSocket& operator=(const RtnetlinkSocket&) = delete;

    // As rtnetlinkDump.
    bool dump(int type, const std::function<void(const nlmsghdr&)>& each);
    // As isLocalAddress.
    std::optional<bool> isLocalAddress(platform::Ipv4 address);

  private:
    int socket();
    bool send(const void* request, std::size_t size);

    std::mutex mutex_;
    std::unique_ptr<Fd> fd_;
    std::uint32_t sequence_ = 0;
    std::vector<char> buf_;
};

class LinuxAddressTables : public platform::AddressTables {
  public:
    std::vector<platform::AddressRow> addresses() override;
    std::vector<platform::NeighbourRow> neighbours() override;
    std::unique_ptr<platform::DeviceWatch> watchDevice(platform::Ipv4 address,
                                                       const std::string& device) override;

  private:
    // The monitor reads the addresses every tick.
    RtnetlinkSocket rtnetlink_;
};

// Asks the kernel for a dump of one rtnetlink table of the IPv4 family (RTM_GETADDR,
// RTM_GETNEIGH, RTM_GETROUTE; RTM_GETLINK lists every interface) and hands every answer message to
// each. False when the kernel could not be asked or the dump broke off; each may have seen part of
// it then.
bool rtnetlinkDump(int type, const std::function<void(const nlmsghdr&)>& each);

// The attribute of that type in the message's attribute area after a header of headerSize
// bytes; nullptr when absent. length receives the payload's size.
const void* rtnetlinkAttribute(const nlmsghdr& msg, std::size_t headerSize, unsigned short type,
                               std::size_t& length);

// The computer's interfaces by index: name and flags (IFF_LOOPBACK, IFF_UP …). Empty when the
// kernel could not be asked.
struct LinkInfo {
    std::string name;
    unsigned flags = 0;
};
std::map<int, LinkInfo> rtnetlinkLinks();

// Whether the kernel delivers packets for this address to the computer itself: one of its own
// addresses, the loopback's network, a local broadcast. Nothing when the kernel could not be
// asked.
std::optional<bool> isLocalAddress(platform::Ipv4 address);

}  // namespace vt::linuxos
