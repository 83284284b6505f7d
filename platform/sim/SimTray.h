// The simulated notification area: keeps every record the program sends, in order.
#pragma once

#include <vector>

#include "platform/Tray.h"

namespace vt::sim {

struct SentRecord {
    int message;
    platform::NotifyIconData data;
};

class SimTray : public platform::Tray {
public:
    bool notifyIcon(int message, const platform::NotifyIconData& data) override {
        sent.push_back({message, data});
        if (message == platform::kNimAdd) present = true;
        if (message == platform::kNimDelete) present = false;
        return true;
    }
    void hideTaskbarButton(forms::Form&) override { ++taskbarHidden; }

    // The user's mouse on the icon: the message reaches the window the icon reports to.
    void userMessage(int mouseMessage);
    std::vector<platform::NotifyIconData> balloons() const;  // records that showed a balloon

    std::vector<SentRecord> sent;
    bool present = false;
    int taskbarHidden = 0;
};

}  // namespace vt::sim
