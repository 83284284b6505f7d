// A program on the simulated computer with one VPN entry, an internet box that answers and one
// managed program; each test changes what it needs before starting it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "supervisor/Supervision.h"
#include "support/Cp1252.h"
#include "support/IniFiles.h"
#include "support/Lang.h"
#include "support/ProfileFile.h"
#include "tests/harness/SimWorld.h"

namespace vt::testkit {

inline constexpr const char* kGateway = "192.168.1.1";

struct SupervisedOptions {
    bool autoStart = false;
    bool exclusive = false;
    bool blockWhileReconnecting = false;
    bool alwaysBlock = false;
    bool log = true;
    bool autoAppli = false;
    bool autoReduire = false;
    bool iconQuit = false;
    std::string gateway = kGateway;
    bool withEntry = true;
};

class Supervised : public SimWorld {
  public:
    explicit Supervised(SupervisedOptions o = {}) {
        if (o.withEntry) ras.addEntry("labvpn");
        icmp.hostAnswers(o.gateway);
        tables.addAddress("192.168.1.10", 2);
        tables.addNeighbour(o.gateway, {0x00, 0x24, 0xd4, 0x01, 0x02, 0x03}, 2);
        auto flag = [](bool b) { return b ? "1" : "0"; };
        writeSettings(std::string("[Paramètres du VPN]\r\nAdresse IP=\r\n") +
                      "[Sécurisation du tunnel VPN]\r\nAdresse IP de la passerelle=" + o.gateway +
                      "\r\nActiver=" + flag(o.exclusive) + "\r\n" +
                      "Bloquer internet pendant la reconnexion=" + flag(o.blockWhileReconnecting) +
                      "\r\nToujours bloquer=" + flag(o.alwaysBlock) + "\r\n" +
                      "[Autodémarrage]\r\nDémarrer=" + flag(o.autoStart) +
                      "\r\nApplications gérées=" + flag(o.autoAppli) +
                      "\r\nRéduire=" + flag(o.autoReduire) + "\r\n" +
                      "[Divers]\r\nLog de déconnexions=" + flag(o.log) +
                      "\r\nBouton croix pour réduire=" + flag(o.iconQuit) + "\r\n" +
                      "[Paramètres des applications]\r\nNombre d'applications=1\r\n" +
                      "Application1=/usr/bin/qbittorrent\r\nCheckbox0=1\r\n");
    }
    void launch() { ASSERT_FALSE(start().has_value()); }
    std::string L(const char* key) { return support::GetLangString(prog().core, key); }
    std::string caption(const char* control) { return main()(control).caption(); }
    forms::Control& timer(const char* name) { return main()(name); }
    int count(const std::vector<std::string>& v, const std::string& what) {
        return static_cast<int>(std::count(v.begin(), v.end(), what));
    }
    // The log's values as they stand in the file (a reader would trim their leading blank).
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        std::string raw = support::cp1252ToUtf8(folder.read("Déconnexions.log"));
        std::size_t pos = 0;
        while ((pos = raw.find("\r\n", pos)) != std::string::npos) {
            pos += 2;
            auto eq = raw.find('=', pos), end = raw.find("\r\n", pos);
            if (eq != std::string::npos && eq < end)
                out.push_back(raw.substr(eq + 1, end - eq - 1));
        }
        return out;
    }
    int qbittorrents() { return static_cast<int>(processes.pids("qbittorrent").size()); }
    // Click Start and let it run to its end.
    void clickStart() { main()("cmdDemarrer").click(); }
    // The monitor has found the address and watches.
    bool watching() {
        // The watch sets the timer for its next look, never later than its next echo.
        return timer("timerPing").enabled() && timer("timerPing").interval() <= 500 &&
               !prog().sup.bRechercheAdresse && prog().state.bVpnConnecte && prog().sup.veille;
    }
    void untilWatching() {
        for (int i = 0; i < 1000 && !watching(); ++i) loop.run(100);
        ASSERT_TRUE(watching());
    }
    std::size_t balloonsTitled(const std::string& title) {
        auto b = tray.balloons();
        return static_cast<std::size_t>(
            std::count_if(b.begin(), b.end(), [&](auto& r) { return r.title == title; }));
    }
};

}  // namespace vt::testkit
