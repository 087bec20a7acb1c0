#pragma once

#include "core/NodeTable.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace app {
class WindowLink;
}

// Fills the node table once per run, at the login window: from the service's
// node list when there is no cache yet or the list's version tag changed
// (setting "ipver"), otherwise from the cache "seti.dat", and has the nodes
// timed.
namespace core {

// The login window's status line.
inline constexpr int kLoginStatusLine = 1014;

inline constexpr std::size_t kNodeStampBodyCapacity = 400;
inline constexpr std::size_t kNodeStampHeaderCapacityBytes = 400;
inline constexpr std::size_t kNodeListBodyCapacity = 40960;
inline constexpr std::size_t kNodeListHeaderCapacityBytes = 2048;
// Bytes of the stored "ipver" compared with the service's tag.
inline constexpr std::size_t kNodeStampMaxBytes = 31;

inline constexpr char16_t kServerUnreachableMessage[] = u"无法访问服务器。\n请再次运行该程序。";
inline constexpr char16_t kCacheUnreadableMessage[] = u"程序文件加载错误请重新下载程序！\n";
inline constexpr char16_t kNodeListUnreadableMessage[] =
    u"错误发生在与服务器通信，请检查网络信息！\n";
inline constexpr char16_t kFirstRunStatus[] = u"正在进行第一次运行网络检测...";
inline constexpr char16_t kUpdateStatus[] = u"正在进行更新网络信息...";

// Called once by the login window while it initialises, on its thread. Starts
// the download worker, or reads the cache and starts the cache survey; shows
// its message boxes itself.
void StartNetworkCheck(std::shared_ptr<app::WindowLink> loginWindow,
                       NodeTable& table = TheNodeTable());

// Downloads and parses the node list, has the first survey time it, waits for
// the survey and writes the cache. `newStamp`, the service's changed version
// tag, is stored as "ipver" only once the new list was written to the cache.
// A reply with an error status, or one that holds no node, is a failed read.
void NodeListDownloadWorker(std::shared_ptr<app::WindowLink> loginWindow, NodeTable& table,
                            std::optional<std::u16string> newStamp = std::nullopt);

} // namespace core
