#include "core/NetworkCheck.h"

#include "app/Endpoints.h"
#include "app/FileLocations.h"
#include "app/MessageBox.h"
#include "app/Settings.h"
#include "app/WindowLink.h"
#include "core/LatencySurvey.h"
#include "core/NodeCache.h"
#include "core/NodeList.h"
#include "core/Workers.h"
#include "net/CHttpClient.h"
#include "platform/FileStore.h"
#include "platform/TextCodec.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace core {
namespace {

void StartDownload(const std::shared_ptr<app::WindowLink>& loginWindow, NodeTable& table,
                   std::optional<std::u16string> newStamp = std::nullopt) {
    StartWorker(
        [loginWindow, &table, newStamp] { NodeListDownloadWorker(loginWindow, table, newStamp); });
}

bool IsSuccessStatus(int status) {
    return status >= 200 && status < 300;
}

// The service's current node list version tag, or nothing when the request
// cannot be made. A failed read gives the empty tag.
std::optional<std::string> FetchNodeStamp() {
    net::CHttpClient client;
    if (client.Open(app::NodeStampUrl(), net::kRequestGet) == 0)
        return std::nullopt;
    std::vector<char> body(kNodeStampBodyCapacity, '\0');
    std::vector<char16_t> headers(kNodeStampHeaderCapacityBytes / sizeof(char16_t));
    std::size_t length = 0;
    client.ReadReply(headers.data(), kNodeStampHeaderCapacityBytes, body.data(), body.size(),
                     length);
    return std::string(body.data(), ::strnlen(body.data(), body.size()));
}

} // namespace

void StartNetworkCheck(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table) {
    if (!platform::FileExists(app::NodeCacheFile())) {
        StartDownload(loginWindow, table);
        return;
    }
    std::optional<std::string> stamp = FetchNodeStamp();
    if (!stamp) {
        app::ShowMessage(kServerUnreachableMessage);
        return;
    }
    std::string stored =
        platform::CutAnsi(platform::ToAnsi(app::ReadSetting(app::kInformationSection, u"ipver", u"",
                                                            app::kShortSettingCapacity)),
                          kNodeStampMaxBytes);
    if (*stamp != stored) {
        table.SetSurveyState(SurveyUpdateRequested);
        // The worker stores the new tag once the new list is in the cache: a
        // download that fails leaves the old tag, so the next start tries again
        // instead of trusting a cache that never got the new list.
        StartDownload(loginWindow, table, platform::FromAnsi(*stamp));
        return;
    }
    if (LoadNodeCache(table) == 0) {
        app::ShowMessage(kCacheUnreadableMessage);
        return;
    }
    StartWorker([loginWindow, &table] { CacheSurveyWorker(loginWindow, table); });
}

void NodeListDownloadWorker(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table,
                            std::optional<std::u16string> newStamp) {
    if (loginWindow)
        loginWindow->SetControlText(
            kLoginStatusLine,
            table.surveyState.load() == SurveyUpdateRequested ? kUpdateStatus : kFirstRunStatus);
    table.SetSurveyState(SurveyRunning);

    std::vector<char> body(kNodeListBodyCapacity, '\0');
    std::size_t length = 0;
    {
        net::CHttpClient client;
        if (client.Open(app::NodeListUrl(), net::kRequestGet) == 0) {
            app::ShowMessage(kServerUnreachableMessage);
            return;
        }
        std::vector<char16_t> headers(kNodeListHeaderCapacityBytes / sizeof(char16_t));
        // An error page (404, 500) is no node list, whatever its text looks like.
        if (client.ReadReply(headers.data(), kNodeListHeaderCapacityBytes, body.data(), body.size(),
                             length) == 0 ||
            !IsSuccessStatus(client.ReplyStatus())) {
            app::ShowMessage(kNodeListUnreadableMessage);
            return;
        }
    }
    // A reply that holds no node at all is no node list either: it is reported
    // as a failed read, and the cache that works is not replaced by an empty one.
    if (ParseNodeList(NodeListText(body.data(), length, body.size()), table) == 0) {
        app::ShowMessage(kNodeListUnreadableMessage);
        return;
    }

    if (!StartWorker([loginWindow, &table] { FirstSurveyWorker(loginWindow, table); }))
        FirstSurveyWorker(loginWindow, table);
    table.WaitForSurveyState([](std::int32_t state) { return state != SurveyRunning; });
    if (SaveNodeCache(table) == 1 && newStamp)
        app::WriteSetting(app::kInformationSection, u"ipver", *newStamp);
}

} // namespace core
