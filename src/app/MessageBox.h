#pragma once

#include <string>
#include <string_view>

// Modal message boxes, reachable from every layer. The user interface installs
// the presenter that draws them; tests install one that records them. Boxes
// asked for from a worker thread are shown by the presenter on the
// user-interface thread, and the worker waits until the user closed them.
namespace app {

enum class MessageIcon { None, Error, Warning, Information };

class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;
    // `caption` is never empty here.
    virtual void Present(std::u16string_view text, std::u16string_view caption,
                         MessageIcon icon) = 0;
};

// Installs `presenter` (not owned; nullptr removes it) and returns the one it replaces.
MessagePresenter* SetMessagePresenter(MessagePresenter* presenter);

// Shows `text` with a single OK button. An empty caption stands for the
// application's name. Without a presenter the box is written to standard error.
void ShowMessage(std::u16string_view text, MessageIcon icon = MessageIcon::Error,
                 std::u16string_view caption = {});

} // namespace app
