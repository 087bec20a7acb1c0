#pragma once

#include "app/WindowLink.h"

namespace testsupport {

// A window link with no window behind it: the workers' reports go nowhere, at no
// cost, for benchmarks that time the workers alone.
class NoWindowLink : public app::WindowLink {
  public:
    void SetControlText(int, std::u16string_view) override {}
    void SetProgressPosition(int, int) override {}
    void SendMessage(unsigned, std::intptr_t, std::intptr_t) override {}
};

} // namespace testsupport
