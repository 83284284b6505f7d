// The far end of a tunnel, played by the test: a tun device whose packets the test reads, and
// which answers the echo requests sent to its own address when the test says so. Like a VPN
// client's tunnel, the device lives in the namespace of the thread that makes it.
#pragma once

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxIcmp.h"

namespace vt::testkit {

class TunPeer {
  public:
    // Makes the device in the calling thread's namespace; ok() says whether it worked.
    TunPeer(const std::string& name, std::uint32_t farEnd) : name_(name), farEnd_(farEnd) {
        fd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return;
        ifreq req{};
        req.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
        if (::ioctl(fd_, TUNSETIFF, &req) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        reader_ = std::thread([this] { serve(); });
    }
    ~TunPeer() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    TunPeer(const TunPeer&) = delete;
    TunPeer& operator=(const TunPeer&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Which echo requests to the far end get an answer, by their order of arrival from 0.
    void answer(std::function<bool(int)> which) {
        std::lock_guard lock(mutex_);
        which_ = std::move(which);
    }
    // Each answer is held this long before it goes back, as on a far line.
    void delay(int ms) { delayMs_ = ms; }
    // Sequence numbers of the echo requests to the far end seen so far.
    std::vector<std::uint16_t> requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Echo requests seen for any other address.
    int strayRequests() {
        std::lock_guard lock(mutex_);
        return stray_;
    }

  private:
    static std::uint32_t read32(const std::uint8_t* p) {
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    }
    static void put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    }

    void serve() {
        std::vector<std::uint8_t> buf(65536);
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) continue;
            ssize_t n = ::read(fd_, buf.data(), buf.size());
            if (n < 28 || (buf[0] >> 4) != 4 || buf[9] != 1) continue;  // IPv4 ICMP only
            const std::size_t ihl = static_cast<std::size_t>(buf[0] & 0x0F) * 4;
            const auto size = static_cast<std::size_t>(n);
            if (size < ihl + 8 || buf[ihl] != 8) continue;  // echo requests only
            std::uint8_t* icmp = buf.data() + ihl;
            bool reply = false;
            {
                std::lock_guard lock(mutex_);
                if (read32(buf.data() + 16) != farEnd_) {
                    ++stray_;
                    continue;
                }
                const int index = static_cast<int>(seen_.size());
                seen_.push_back(static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]));
                reply = which_ && which_(index);
            }
            if (!reply) continue;
            if (const int ms = delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            // The reply: addresses swapped, type 0, both checksums anew.
            std::uint8_t src[4];
            std::memcpy(src, buf.data() + 12, 4);
            std::memcpy(buf.data() + 12, buf.data() + 16, 4);
            std::memcpy(buf.data() + 16, src, 4);
            buf[8] = 64;
            put16(buf.data() + 10, 0);
            put16(buf.data() + 10, linuxos::icmpChecksum(buf.data(), ihl));
            icmp[0] = 0;
            put16(icmp + 2, 0);
            put16(icmp + 2, linuxos::icmpChecksum(icmp, size - ihl));
            if (::write(fd_, buf.data(), size) < 0) continue;
        }
    }

    std::string name_;
    std::uint32_t farEnd_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> delayMs_{0};
    std::thread reader_;
    std::mutex mutex_;
    std::function<bool(int)> which_;
    std::vector<std::uint16_t> seen_;
    int stray_ = 0;
};

}  // namespace vt::testkit
