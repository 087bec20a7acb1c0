#pragma once

#include "ui/NotificationArea.h"

#include <vector>

namespace testsupport {

// The notification area as a tray host behaves: it records what is shown and
// can refuse an add. No tray host runs on the test machines.
class RecordingNotificationArea : public ui::NotificationArea {
  public:
    bool Add(const ui::NotificationIcon& icon) override {
        adds.push_back(icon);
        if (refuseAdds)
            return false;
        shown = true;
        return true;
    }
    bool Remove() override {
        if (!shown)
            return false;
        shown = false;
        ++removes;
        return true;
    }

    void Update(const ui::NotificationIcon& icon) override { updates.push_back(icon); }
    bool HostAvailable() const override { return hostAvailable; }

    std::vector<ui::NotificationIcon> adds;
    // What the icon was changed to since, newest last.
    std::vector<ui::NotificationIcon> updates;
    bool hostAvailable = true;
    int removes = 0;
    bool shown = false;
    bool refuseAdds = false;
};

} // namespace testsupport
