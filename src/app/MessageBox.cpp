/*
 * Routes every message box to one installed presenter, held in an atomic pointer so any thread may
 * swap or use it; without one, the caption and text go to standard error as a bracketed line.
 */
#include "app/MessageBox.h"

#include "platform/ProcessInfo.h"
#include "platform/TextCodec.h"

#include <atomic>
#include <cstdio>

namespace app {
namespace {
std::atomic<MessagePresenter*> currentPresenter{nullptr};
}

MessagePresenter* SetMessagePresenter(MessagePresenter* presenter) {
    return currentPresenter.exchange(presenter);
}

void ShowMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) {
    std::u16string title(caption);
    if (title.empty())
        title = platform::FromUtf8(platform::ApplicationName());
    // Loaded once, so a presenter swapped meanwhile is not read twice.
    if (MessagePresenter* presenter = currentPresenter.load()) {
        presenter->Present(text, title, icon);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", platform::ToUtf8(title).c_str(),
                 platform::ToUtf8(text).c_str());
}

} // namespace app
