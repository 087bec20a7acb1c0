#pragma once

#include <cstdint>
#include <string_view>

// How a worker thread reaches a window. Workers hold the link, never the window:
// once the window is gone every call does nothing.
namespace app {

inline constexpr unsigned kWmUser = 0x0400;
// The nodes are timed (login window, lParam 0) / the public address is known
// (main window, lParam 12).
inline constexpr unsigned WM_SURVEY_DONE = kWmUser + 101;
// The refresh survey has re-ranked the table (node list window).
inline constexpr unsigned WM_REFRESH_DONE = kWmUser + 102;

class WindowLink {
  public:
    virtual ~WindowLink() = default;
    // Sets the text of the window's control `controlId`.
    virtual void SetControlText(int controlId, std::u16string_view text) = 0;
    // Sets the position of the progress bar `controlId`.
    virtual void SetProgressPosition(int controlId, int position) = 0;
    // Delivers `message` to the window and returns once the window handled it.
    virtual void SendMessage(unsigned message, std::intptr_t wParam, std::intptr_t lParam) = 0;
};

} // namespace app
