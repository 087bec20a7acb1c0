#pragma once

#include "core/NodeTable.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {
class WindowLink;
}

// The three workers the main window starts first thing: the progress text
// that follows the survey, the progress bar, and the public-address lookup
// whose report makes the main window offer its nodes.
namespace core {

// Controls of the main window the workers set.
inline constexpr int kMainProgressText = 1035;
inline constexpr int kMainProgressBar = 1045;
inline constexpr int kMainPublicAddress = 1059;

inline constexpr char16_t kReadingNodesText[] = u"正在读取ip列表...";
inline constexpr char16_t kNodesReadText[] = u"读取ip完成";

inline constexpr int kProgressBarSteps = 2000;
inline constexpr std::chrono::milliseconds kProgressBarStepPause{15};

inline constexpr std::size_t kPublicAddressBodyCapacity = 300;
inline constexpr std::size_t kPublicAddressHeaderCapacityBytes = 100;
// The public address shown is at most this many bytes of the page.
inline constexpr std::size_t kPublicAddressMaxBytes = 49;
inline constexpr std::size_t kPublicAddressMaxCharacters = 199;
// lParam of the WM_SURVEY_DONE the lookup sends to the main window.
inline constexpr int kPublicAddressReadyParam = 12;

// Shows "正在读取ip列表..." in 1035, waits until `surveyState` is `SurveyDone`
// (forever, when no survey finishes), then shows "读取ip完成".
void IpListProgressWorker(std::shared_ptr<app::WindowLink> mainWindow, NodeTable& table);

// Sets the progress bar 1045 to 0, 1, ... 1999, pausing 15 ms after each.
using PauseFunction = std::function<void(std::chrono::milliseconds)>;
void ProgressBarWorker(std::shared_ptr<app::WindowLink> mainWindow,
                       const PauseFunction& pause = nullptr);

// Fetches the IP-location page, shows the address between its "[" and "]" in
// 1059 (empty when the page has none or cannot be fetched) and sends
// WM_SURVEY_DONE (0, 12) to the main window.
void PublicAddressWorker(std::shared_ptr<app::WindowLink> mainWindow);

// The text after the first "[" (searched from the page's second byte on) up
// to the next "]" or the end of the page, cut to kPublicAddressMaxBytes bytes.
std::string ExtractPublicAddress(std::string_view page);

// Starts the three workers, in the order above.
void StartMainWindowWorkers(std::shared_ptr<app::WindowLink> mainWindow,
                            NodeTable& table = TheNodeTable());

} // namespace core
