#pragma once

#include "app/MessageBox.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Records every message box instead of drawing it; installed for the life of
// the object. Safe to use from worker threads.
class RecordingPresenter : public app::MessagePresenter {
  public:
    struct Box {
        std::u16string text;
        std::u16string caption;
        app::MessageIcon icon;
    };

    RecordingPresenter() : previous_(app::SetMessagePresenter(this)) {}
    ~RecordingPresenter() override { app::SetMessagePresenter(previous_); }

    void Present(std::u16string_view text, std::u16string_view caption,
                 app::MessageIcon icon) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back({std::u16string(text), std::u16string(caption), icon});
    }

    std::vector<Box> boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> out;
        for (const Box& box : boxes())
            out.push_back(box.text);
        return out;
    }

  private:
    app::MessagePresenter* previous_;
    mutable std::mutex mutex_;
    std::vector<Box> boxes_;
};

} // namespace testsupport
