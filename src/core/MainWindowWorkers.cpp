/*
 * Runs the main window's three opening workers, each on its own thread and each reaching the
 * window only through its WindowLink. One mirrors the table's survey state in the progress text.
 * One steps the progress bar for about 30 seconds. One fetches the public-address page and reports
 * it. Only the last sends a message, and it sends it even when the fetch failed.
 */
#include "core/MainWindowWorkers.h"

#include "app/Endpoints.h"
#include "app/WindowLink.h"
#include "core/Workers.h"
#include "net/CHttpClient.h"
#include "platform/TextCodec.h"

#include <cstring>
#include <thread>
#include <vector>

namespace core {

void IpListProgressWorker(std::shared_ptr<app::WindowLink> mainWindow, NodeTable& table) {
    mainWindow->SetControlText(kMainProgressText, kReadingNodesText);
    // Waits on the table's condition variable with a predicate, so a survey that is already done
    // lets it through at once.
    table.WaitForSurveyState([](std::int32_t state) { return state == SurveyDone; });
    mainWindow->SetControlText(kMainProgressText, kNodesReadText);
}

void ProgressBarWorker(std::shared_ptr<app::WindowLink> mainWindow, const PauseFunction& pause) {
    for (int position = 0; position < kProgressBarSteps; ++position) {
        mainWindow->SetProgressPosition(kMainProgressBar, position);
        // A supplied pause replaces the real sleep, so the loop need not take its full 2000 × 15
        // ms = 30 s.
        if (pause)
            pause(kProgressBarStepPause);
        else
            std::this_thread::sleep_for(kProgressBarStepPause);
    }
}

std::string ExtractPublicAddress(std::string_view page) {
    std::size_t open = page.size() > 1 ? page.find('[', 1) : std::string_view::npos;
    if (open == std::string_view::npos)
        return {};
    std::string_view rest = page.substr(open + 1);
    // Without a ']', npos keeps everything after the '['.
    rest = rest.substr(0, rest.find(']'));
    return platform::CutAnsi(rest, kPublicAddressMaxBytes);
}

void PublicAddressWorker(std::shared_ptr<app::WindowLink> mainWindow) {
    std::vector<char> body(kPublicAddressBodyCapacity, '\0');
    {
        // Neither the request nor the read is checked: a failure leaves the
        // body empty, and the window is told all the same.
        net::CHttpClient client;
        client.Open(app::IpLocationUrl(), net::kRequestGet);
        std::vector<char16_t> headers(kPublicAddressHeaderCapacityBytes / sizeof(char16_t));
        std::size_t length = 0;
        client.ReadReply(headers.data(), kPublicAddressHeaderCapacityBytes, body.data(),
                         body.size(), length);
    }
    std::string_view page(body.data(), ::strnlen(body.data(), body.size()));
    mainWindow->SetControlText(kMainPublicAddress,
                               platform::CutText(platform::FromAnsi(ExtractPublicAddress(page)),
                                                 kPublicAddressMaxCharacters));
    mainWindow->SendMessage(app::WM_SURVEY_DONE, 0, kPublicAddressReadyParam);
}

void StartMainWindowWorkers(std::shared_ptr<app::WindowLink> mainWindow, NodeTable& table) {
    // The table is captured by reference and must outlive the worker.
    StartWorker([mainWindow, &table] { IpListProgressWorker(mainWindow, table); });
    StartWorker([mainWindow] { ProgressBarWorker(mainWindow); });
    StartWorker([mainWindow] { PublicAddressWorker(mainWindow); });
}

} // namespace core
