// The remote-access service on NetworkManager, over D-Bus. Its VPN and WireGuard connections are
// the phone book (by their ids); their active connections are the connections, as handles this
// class maps to NetworkManager's object paths. On the user-interface thread every call is
// asynchronous and waited for with a nested event loop, bounded by a time-out, so the program's
// timers keep running; only the dial blocks, on a worker thread of its own. That worker waits for
// the activation until NetworkManager's word of a change, or a give-up, wakes it.
// A reconnection dials every few seconds for as long as a server is away, so a dial asks only
// what it must: the words it waits for are asked for once for the life of the service, the
// connection of an entry known by its UUID is looked up once, and what an active connection is
// (a VPN or not), which never changes, is asked once per connection.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/Loop.h"
#include "platform/RemoteAccess.h"
#include "platform/linux/NmDbus.h"

class QTimer;

namespace vt::linuxos {

// NetworkManager answers in milliseconds; a call still unanswered after this is stuck.
inline constexpr int kNmCallTimeoutMs = 3000;
// NetworkManager tells of every change of an activation's state, and the dial's worker reads the
// state when told; it also reads it this often on its own, in case an older NetworkManager says
// none, and once one has told of a change, at the longer interval, in case a word is lost. A dial
// that takes long (a far line, a dead server) costs next to nothing.
inline constexpr int kNmDialPollMs = 1000;
inline constexpr int kNmDialPollToldMs = 10000;
// NetworkManager gives up on a VPN by itself after 60 s; past twice that it is not coming back.
inline constexpr int kNmDialLimitMs = 120000;

// Return codes of a dial and of a hang-up (0 = done).
enum NmReturnCode : std::int32_t {
    kNmUnreachable = 1,       // no system bus, or no NetworkManager on it
    kNmNoSuchEntry = 2,       // no VPN or WireGuard connection of that name
    kNmRefused = 3,           // NetworkManager turned the request down
    kNmActivationFailed = 4,  // the connection went down before it was up
    kNmVanished = 5,          // NetworkManager left the bus during the dial
    kNmNoAnswer = 6,          // NetworkManager stopped answering, or the dial outlasted its limit
    kNmNoSuchConnection = 7,  // the handle names no active connection
};

class NmRemoteAccess : public platform::RemoteAccess {
  public:
    // Needs a QCoreApplication. Replies are delivered to loop's thread, the user-interface
    // thread, which is the only one that may call the methods below.
    explicit NmRemoteAccess(platform::Loop& loop,
                            QDBusConnection bus = QDBusConnection::systemBus());
    // Stops the dial still running (its report is dropped) and waits for the worker.
    ~NmRemoteAccess() override;
    NmRemoteAccess(const NmRemoteAccess&) = delete;
    NmRemoteAccess& operator=(const NmRemoteAccess&) = delete;

    std::vector<std::string> entries() override;
    std::vector<std::uint32_t> activeConnections() override;
    std::uint32_t connectState(std::uint32_t handle) override;
    std::int32_t hangUp(std::uint32_t handle) override;
    void dial(const std::string& entryName,
              std::function<void(platform::DialOutcome)> done) override;
    // For a VPN, NetworkManager's devices of the connection are the ones it runs over (the LAN
    // card); its own interface is the device that carries the VPN's IPv4 configuration.
    std::optional<platform::ConnectionIpConfig> ipConfig(std::uint32_t handle) override;
    void dialOn(const std::string& entryName, const std::string& baseInterface,
                std::function<void(platform::DialOutcome)> done) override;
    std::vector<std::string> serverAddresses(const std::string& entryName) override;
    // Names that the computer's resolvers cannot answer (the internet blocked) are asked of the
    // resolvers of the box's connections themselves, by this program alone.
    std::vector<std::string> serverAddressesOf(const platform::PhoneEntry& entry) override;
    // A dial through addresses writes them in place of the names in NetworkManager's memory
    // only, for the length of the dial, and the settings as they were go back afterwards.
    void dialThrough(const std::string& entryKey, std::vector<std::string> addresses) override;
    platform::TunnelTraits tunnelTraits(const platform::PhoneEntry& entry) override;
    // NetworkManager's words of a change of any activation's state.
    void whenConnectionsChange(std::function<void()> changed) override;
    // Ends the wait of the dial that runs at once.
    void cancelDial() override;
    // NetworkManager's connection UUIDs are the entries' identities.
    std::vector<platform::PhoneEntry> phoneBook() override;
    void dialEntry(const platform::PhoneEntry& entry, const std::string& baseInterface,
                   std::function<void(platform::DialOutcome)> done) override;

    // Where a connection of the platform lives: the bus name of the NetworkManager that made it
    // (a restarted one has another) and its object path.
    struct Address {
        QString owner;
        QString path;
        bool operator<(const Address& o) const {
            return std::tie(owner, path) < std::tie(o.owner, o.path);
        }
    };

  private:
    // The handles, shared with the dial workers.
    class Handles {
      public:
        std::uint32_t handleOf(const Address& a);
        bool addressOf(std::uint32_t handle, Address& out);
        std::uint64_t generation();
        // Forgets what a listing started at `since` no longer showed, and every address of
        // another NetworkManager than the one that answered it.
        void forgetMissing(const QString& owner, const std::vector<QString>& listed,
                           std::uint64_t since);

      private:
        struct Entry {
            Address address;
            std::uint64_t born;
        };
        std::mutex mutex_;
        std::map<std::uint32_t, Entry> byHandle_;
        std::map<Address, std::uint32_t> byAddress_;
        std::uint32_t next_ = 1;
        std::uint64_t generation_ = 0;
    };

    // The settings of the entry of that UUID when it has one, else of the first of its name.
    std::optional<nmbus::Settings> settingsOf(const platform::PhoneEntry& entry);
    // The entry of that UUID when it has one, else the first of its name.
    platform::DialOutcome dialBlocking(const platform::PhoneEntry& entry,
                                       const std::string& baseInterface = "");
    // A connection of the phone book, where it lives.
    struct KnownConnection {
        QString owner, uuid, path;
        bool plugin = false;  // a VPN of a plugin, not a WireGuard device of its own
    };
    // On the worker: the connection of the entry and the NetworkManager that holds it, in
    // `found`; a return code when there is none (0 when found).
    std::int32_t findConnection(const platform::PhoneEntry& entry, KnownConnection& found);
    // On the worker: asks for the connection's activation and waits for it. `refused` when
    // NetworkManager turned the request down before any activation existed.
    platform::DialOutcome activate(const KnownConnection& connection,
                                   const std::string& baseInterface, bool& refused,
                                   const std::vector<std::string>& through = {});
    platform::DialOutcome activateAsIs(const KnownConnection& connection,
                                       const std::string& baseInterface, bool& refused);
    // The connection's servers written as the addresses the entry is dialled through, in
    // NetworkManager's memory only, from the first dial through them until a dial connects or
    // the entry is dialled by its names again; then its settings as they were go back, on disk
    // when they were there.
    struct Pinned {
        QString owner, path;
        nmbus::Settings original;
        bool onDisk = false;
    };
    std::optional<Pinned> pinned_;  // under throughMutex_
    void pinServers(const KnownConnection& connection, const std::vector<std::string>& addresses);
    void unpinServers(bool onWorker);
    // The addresses the entry of that key is to be dialled through; none when by its names.
    std::vector<std::string> throughFor(const platform::PhoneEntry& entry);
    std::mutex throughMutex_;
    std::map<std::string, std::vector<std::string>> through_;
    // The resolvers of the connections that are up and are no VPN nor a block of the program's.
    std::vector<QString> boxResolvers();
    // On the user-interface thread, before the first dial: NetworkManager's words of a change of
    // any activation, and of its leaving the bus, wake the dial that waits.
    void listenForWords();
    // On the worker: waits until the activation is up or down, the dial is given up, or it
    // outlasts its limit.
    platform::DialOutcome awaitActivation(const QString& owner, const QString& active,
                                          std::uint32_t handle);
    void startDial(const platform::PhoneEntry& entry, const std::string& baseInterface,
                   std::function<void(platform::DialOutcome)> done);
    // The worker: runs the dials one after the other until the service ends.
    void work();
    // Ends the worker's wait in awaitActivation, to look at the state and the flags at once; a
    // wake that comes before the wait still ends it.
    void wakeDial();

    platform::Loop& loop_;
    QDBusConnection bus_;
    Handles handles_;
    // On the user-interface thread: a word of a change of state, or of NetworkManager's leaving
    // the bus, starts one, and its time-out wakes the dial.
    std::unique_ptr<QTimer> stateWord_, goneWord_;
    std::function<void()> changed_;
    // A NetworkManager told of a change of state: its words can be trusted to come.
    std::atomic<bool> told_{false};
    // The last connection found by an entry's UUID; the worker's alone.
    std::optional<KnownConnection> known_;
    // Whether each active connection seen is a VPN (user-interface thread only).
    std::map<Address, bool> vpnByActive_;
    std::atomic<bool> stopping_{false};
    // The dial that runs is to give up.
    std::atomic<bool> cancelling_{false};
    // Wakes of the dial's wait, counted so that one before the wait is not lost.
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    std::uint64_t wakes_ = 0;
    // The dials asked for, and the one thread that makes them, started with the first: a
    // reconnection dials every few seconds, and a thread of its own for each costs more than
    // the dial's own wait.
    struct Job {
        platform::PhoneEntry entry;
        std::string baseInterface;
        std::function<void(platform::DialOutcome)> report;
    };
    std::mutex jobMutex_;
    std::condition_variable jobCv_;
    std::deque<Job> jobs_;
    std::thread worker_;
};

}  // namespace vt::linuxos
