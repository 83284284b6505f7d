// ICMP echoes on the kernel's sockets: the ICMP datagram socket, which the system grants to the
// groups of its ping_group_range, and a raw socket only for a process that already holds the
// raw-socket right (root). The sockets are opened at the first echo and kept for the program's
// life: a datagram socket holds its identifier, and another local user who takes every free one
// afterwards cannot silence the program's echoes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Icmp.h"
#include "platform/linux/Fd.h"

namespace vt::linuxos {

class LinuxIcmp : public platform::Icmp {
  public:
    // RawWhenPrivileged takes a raw socket when CAP_NET_RAW is in the effective set, which also
    // serves root where ping_group_range leaves it out; the datagram socket otherwise.
    enum class Sockets { RawWhenPrivileged, DatagramOnly };
    explicit LinuxIcmp(Sockets sockets = Sockets::RawWhenPrivileged);
    ~LinuxIcmp() override;

    std::optional<platform::Ipv4> resolve(const std::string& host) override;
    platform::EchoReply echo(platform::Ipv4 target, const platform::EchoRequest& request) override;
    std::unique_ptr<platform::EchoWatch> watchEchoes(platform::Ipv4 target,
                                                     const std::string& device,
                                                     const platform::EchoRequest& request) override;

    // Opens the sockets kept for the program's life, if not yet done; false when the echoes
    // have none. The first echo or watch opens them too.
    bool keptSockets();

    struct Pool;

  private:
    // Watches at once that need no socket of their own: a search of the far end asks a few
    // candidates together, and the watch of the one that answered stays.
    static constexpr int kKeptWatchSockets = 8;
    bool mayBeRaw();
    void keepSockets();  // with echoLock_ held
    Sockets sockets_;
    std::optional<bool> mayBeRaw_;
    std::mutex echoLock_;
    std::unique_ptr<Fd> echoSocket_;
    bool echoRaw_ = false;
    std::shared_ptr<Pool> pool_;
};

// Whether this process holds CAP_NET_RAW in its effective set.
bool holdsRawSocketRight();

// The Internet checksum of an ICMP message.
std::uint16_t icmpChecksum(const std::uint8_t* data, std::size_t size);
// An echo request ready to send: type 8, code 0, checksum, identifier, sequence number, data.
std::vector<std::uint8_t> icmpEchoRequest(std::uint16_t id, std::uint16_t seq,
                                          const std::string& data);
// The reply status for an ICMP error of that type and code.
std::uint32_t icmpErrorStatus(int type, int code);
// What one packet read from a raw ICMP socket (IP header first) says about the echo request
// (id, seq): an echo reply, an error report quoting it, or nothing when it is about something
// else.
std::optional<platform::EchoReply> parseRawIcmp(const std::uint8_t* packet, std::size_t size,
                                                std::uint16_t id, std::uint16_t seq);

}  // namespace vt::linuxos
