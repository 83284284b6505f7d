// The simulated computer's addresses and neighbours, kept in the order the test adds them, the
// way a system lists them in its own order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/AddressTables.h"

namespace vt::sim {

class SimAddressTables : public platform::AddressTables {
  public:
    std::vector<platform::AddressRow> addresses() override;
    std::vector<platform::NeighbourRow> neighbours() override;
    std::unique_ptr<platform::DeviceWatch> watchDevice(platform::Ipv4 address,
                                                       const std::string& device) override;

    // Control face.
    // name and peer as the system lists them: "" when it does not name the interface, "" for an
    // address without a far end.
    void addAddress(const std::string& address, std::int32_t interfaceIndex,
                    const std::string& name = "", const std::string& peer = "");
    void removeAddress(const std::string& address);  // every row of that address
    // The tunnel's adapter gets its address when the connection comes up and loses it at a drop.
    void vpnAddressAppears(const std::string& address, std::int32_t interfaceIndex,
                           const std::string& device = "", const std::string& peer = "") {
        addAddress(address, interfaceIndex, device, peer);
    }
    void vpnAddressVanishes(const std::string& address) { removeAddress(address); }
    // mac = the physical address bytes, as many as the entry has (none for an unresolved one).
    void addNeighbour(const std::string& address, const std::vector<std::uint8_t>& mac,
                      std::int32_t interfaceIndex);
    void removeNeighbour(const std::string& address);
    // The device received n packets more (traffic from the far end of a tunnel).
    void deviceReceives(const std::string& device, std::uint64_t n = 1) { received[device] += n; }
    // Both tables fail to read, as when the system refuses to list them.
    void unreadable(bool fail) { unreadable_ = fail; }

    // The rows themselves, for fixtures the helpers above cannot make.
    std::vector<platform::AddressRow> addressRows;
    std::vector<platform::NeighbourRow> neighbourRows;
    int reads = 0;  // calls of either table
    // Received packets by device; a device that is not listed has no counter to read.
    std::map<std::string, std::uint64_t> received;

  private:
    bool unreadable_ = false;
};

}  // namespace vt::sim
