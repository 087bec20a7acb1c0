#pragma once

#include <cstdint>

namespace ui {

// A window that takes the program's own window messages (WM_SURVEY_DONE,
// WM_REFRESH_DONE) sent by workers through its link.
class MessageTarget {
  public:
    virtual ~MessageTarget() = default;
    virtual std::intptr_t OnWindowMessage(unsigned message, std::intptr_t wParam,
                                          std::intptr_t lParam) = 0;
};

} // namespace ui
