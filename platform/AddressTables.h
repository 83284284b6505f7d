// The computer's own IPv4 addresses and its IPv4 neighbours, as the address and gateway
// searches read them. Rows come in the system's own order; ordering them is the caller's rule.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Icmp.h"

namespace vt::platform {

struct AddressRow {
    Ipv4 address = 0;
    std::int32_t interfaceIndex = 0;
    // The interface's name ("tun0"); empty when the platform cannot tell.
    std::string interfaceName{};
    // The far end of a point-to-point address; 0 when there is none.
    Ipv4 peer = 0;
    bool operator==(const AddressRow&) const = default;
};

// A neighbour the computer has resolved, tried to resolve, or was told about. Its physical
// address holds physLength meaningful bytes; a length above 8 says more than the row can hold.
struct NeighbourRow {
    std::int32_t interfaceIndex = 0;
    std::uint32_t physLength = 0;
    std::array<std::uint8_t, 8> phys{};
    Ipv4 address = 0;
    bool operator==(const NeighbourRow&) const = default;
};

// What the link monitor asks of a tunnel's device on every tick, cheaply: whether our address
// still stands on it, and how many packets it has received.
class DeviceWatch {
  public:
    virtual ~DeviceWatch() = default;
    // Whether the address still stands on the device (on any interface for device ""); false
    // once the device is gone. Nothing when it cannot be told.
    virtual std::optional<bool> addressStands() = 0;
    // The device's count of received packets; nothing when it cannot be read.
    virtual std::optional<std::uint64_t> receivedPackets() = 0;
};

class AddressTables {
  public:
    virtual ~AddressTables() = default;
    // Every IPv4 address of every interface; empty when the table cannot be read.
    virtual std::vector<AddressRow> addresses() = 0;
    // Every IPv4 neighbour entry that names a machine on a real link, whatever its state: rows
    // of the loopback and rows that need no resolution (NOARP) are left out. Empty when the
    // table cannot be read.
    virtual std::vector<NeighbourRow> neighbours() = 0;
    // A watch of address on device. This one reads the whole address table at each question and
    // knows no counter; a system that is told of changes answers without asking.
    virtual std::unique_ptr<DeviceWatch> watchDevice(Ipv4 address, const std::string& device);
};

// The watch of the base class, for every table that has no better one.
class TableDeviceWatch : public DeviceWatch {
  public:
    TableDeviceWatch(AddressTables& tables, Ipv4 address, std::string device)
        : tables_(tables), address_(address), device_(std::move(device)) {}
    std::optional<bool> addressStands() override {
        std::vector<AddressRow> rows;
        try {
            rows = tables_.addresses();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Every computer lists at least its loopback: an empty table is one that could not be
        // read.
        if (rows.empty()) return std::nullopt;
        for (const auto& r : rows)
            if (r.address == address_ &&
                (device_.empty() || r.interfaceName.empty() || r.interfaceName == device_))
                return true;
        return false;
    }
    std::optional<std::uint64_t> receivedPackets() override { return std::nullopt; }

  private:
    AddressTables& tables_;
    Ipv4 address_;
    std::string device_;
};

inline std::unique_ptr<DeviceWatch> AddressTables::watchDevice(Ipv4 address,
                                                               const std::string& device) {
    return std::make_unique<TableDeviceWatch>(*this, address, device);
}

}  // namespace vt::platform
