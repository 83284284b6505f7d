/*
 * Hands out copies of two row lists that the test edits through text addresses. Each table call is
 * counted before unreadable_ is looked at, so a failed read counts too and returns an empty list.
 * A device watch refers back to these tables and looks its counter up at every call, so later
 * changes reach a watch already made.
 */
#include "platform/sim/SimAddressTables.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sim/SimAddress.h"

namespace vt::sim {

std::vector<platform::AddressRow> SimAddressTables::addresses() {
    ++reads;
    if (unreadable_) return {};
    return addressRows;
}

std::vector<platform::NeighbourRow> SimAddressTables::neighbours() {
    ++reads;
    if (unreadable_) return {};
    return neighbourRows;
}

void SimAddressTables::addAddress(const std::string& address, std::int32_t interfaceIndex,
                                  const std::string& name, const std::string& peer) {
    // An empty peer is stored as 0 and not parsed. Nothing checks for duplicates, so one address
    // can fill several rows.
    addressRows.push_back(
        {mustParse(address), interfaceIndex, name, peer.empty() ? 0 : mustParse(peer)});
}

void SimAddressTables::removeAddress(const std::string& address) {
    auto a = mustParse(address);
    std::erase_if(addressRows, [a](const platform::AddressRow& r) { return r.address == a; });
}

void SimAddressTables::addNeighbour(const std::string& address,
                                    const std::vector<std::uint8_t>& mac,
                                    std::int32_t interfaceIndex) {
    platform::NeighbourRow row;
    row.interfaceIndex = interfaceIndex;
    row.physLength = static_cast<std::uint32_t>(mac.size());
    // The copy stops at the room in row.phys, so a longer mac cannot write past it, while
    // physLength keeps the full size of mac.
    std::copy_n(mac.begin(), std::min<std::size_t>(mac.size(), row.phys.size()), row.phys.begin());
    row.address = mustParse(address);
    neighbourRows.push_back(row);
}

void SimAddressTables::removeNeighbour(const std::string& address) {
    auto a = mustParse(address);
    std::erase_if(neighbourRows, [a](const platform::NeighbourRow& r) { return r.address == a; });
}

namespace {

class SimDeviceWatch : public platform::TableDeviceWatch {
  public:
    SimDeviceWatch(SimAddressTables& tables, platform::Ipv4 address, const std::string& device)
        : TableDeviceWatch(tables, address, device), tables_(tables), device_(device) {}
    std::optional<std::uint64_t> receivedPackets() override {
        // A lookup with find adds no entry: a device without a counter must stay distinct from one
        // that has received 0 packets.
        auto it = tables_.received.find(device_);
        if (it == tables_.received.end()) return std::nullopt;
        return it->second;
    }

  private:
    SimAddressTables& tables_;
    std::string device_;
};

}  // namespace

std::unique_ptr<platform::DeviceWatch> SimAddressTables::watchDevice(platform::Ipv4 address,
                                                                     const std::string& device) {
    // The watch keeps a reference to this object, so it must not outlive it.
    return std::make_unique<SimDeviceWatch>(*this, address, device);
}

}  // namespace vt::sim
