#pragma once

#include "app/WindowLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A window as the workers see it: records every text, progress position and
// message, in order. `onMessage` stands for the window's handler: it runs on
// the sending worker's thread before `SendMessage` returns, as a synchronous
// window message would.
class RecordingWindowLink : public app::WindowLink {
  public:
    struct Text {
        int controlId;
        std::u16string text;
        bool operator==(const Text&) const = default;
    };
    struct Message {
        unsigned message;
        std::intptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const Message&) const = default;
    };

    std::function<void(const Message&)> onMessage;

    void SetControlText(int controlId, std::u16string_view text) override {
        Record([&] { texts_.push_back({controlId, std::u16string(text)}); });
    }
    void SetProgressPosition(int controlId, int position) override {
        Record([&] { positions_.push_back({controlId, position}); });
    }
    void SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) override {
        Message sent{message, wParam, lParam};
        if (onMessage)
            onMessage(sent);
        Record([&] { messages_.push_back(sent); });
    }

    std::vector<Text> texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    std::vector<Message> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<std::pair<int, int>> positions() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return positions_;
    }
    // Every text set in `controlId`, in order.
    std::vector<std::u16string> TextsOf(int controlId) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return TextsOfLocked(controlId);
    }

    // Waits until `message` has been handled `count` times; false after `timeout`.
    bool WaitForMessage(unsigned message, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return WaitUntil(
            [&] {
                std::size_t seen = 0;
                for (const Message& m : messages_)
                    seen += m.message == message ? 1 : 0;
                return seen >= count;
            },
            timeout);
    }
    // Waits until `text` has been set in `controlId`; false after `timeout`.
    bool WaitForText(int controlId, const std::u16string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return WaitUntil(
            [&] {
                for (const Text& t : texts_)
                    if (t.controlId == controlId && t.text == text)
                        return true;
                return false;
            },
            timeout);
    }

    // Waits until `controlId` has been set `count` times; false after `timeout`.
    bool WaitForTexts(int controlId, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitUntil([&] { return TextsOfLocked(controlId).size() >= count; }, timeout);
    }

  private:
    std::vector<std::u16string> TextsOfLocked(int controlId) const {
        std::vector<std::u16string> out;
        for (const Text& t : texts_)
            if (t.controlId == controlId)
                out.push_back(t.text);
        return out;
    }
    template <typename Change> void Record(Change change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    template <typename Holds> bool WaitUntil(Holds holds, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, holds);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Text> texts_;
    std::vector<std::pair<int, int>> positions_;
    std::vector<Message> messages_;
};

} // namespace testsupport
