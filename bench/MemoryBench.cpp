// Memory benchmark: the client's total Pss (the client and its web engine
// processes, summed over the process tree) with the main window open and
// while hidden in the tray, next to the floor: a minimal Qt Widgets program
// with one window of the same size and a tray icon. One run measures both
// programs in both phases and prints the ratios.
//
//   build/bench/bench_MemoryBench [ROUNDS]  (needs a display; best with a tray
//                                           host: Xvfb + openbox + trayer)
//
// Goals: hidden in the tray <= 2.5 x the floor; window open <= 5 x the floor.
// The client here is the real main window with its real news panel (served by
// the reference service on loopback); its start-up workers and the tunnel are
// left out, they hold no memory worth counting. The reference service runs
// beside the client, outside its process tree.
#include "app/AccountInfo.h"
#include "core/SessionWindow.h"
#include "support/DevService.h"
#include "support/TempFolder.h"
#include "ui/CHtmlWeb.h"
#include "ui/CMorvexDlg.h"
#include "ui/CMorvexTray.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kSettleMs = 6000; // lets the web engine start (or end) its processes

// --- The measured programs (children) ---

// Answers the parent's lines on standard input: "hide" hides, "quit" ends.
void FollowParent(const std::function<void()>& hide) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [hide] {
        char line[64] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0 ||
            std::strncmp(line, "quit", 4) == 0) {
            QCoreApplication::quit();
            return;
        }
        hide();
        QTimer::singleShot(kSettleMs, [] { std::printf("hidden\n"), std::fflush(stdout); });
    });
    QTimer::singleShot(kSettleMs, [] { std::printf("open\n"), std::fflush(stdout); });
}

QIcon SquareIcon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x2d, 0x7f, 0xf9));
    return QIcon(pixmap);
}

int RunFloor(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.resize(693, 557);
    window.show();
    QSystemTrayIcon tray(SquareIcon());
    tray.show();
    FollowParent([&] { window.hide(); });
    return application.exec();
}

int RunClient(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testsupport::ProgramFolder folder;
    namespace fs = std::filesystem;
    fs::copy(D7_SOURCE_DIR "/res/setting.ini", folder.File("setting.ini"));
    fs::copy(D7_SOURCE_DIR "/res/image", folder.File("image"), fs::copy_options::recursive);
    fs::copy(D7_SOURCE_DIR "/res/glist.dat", folder.File("glist.dat"));
    // The news page comes from the reference service the parent started
    // (D7OVERE_DEV_ORIGIN): it is no part of the client's memory.
    app::MainWindowHandOver account;
    account.userName = u"demo";
    account.validityText = u"2027-12-31";
    account.balanceText = u"35.5";
    account.serviceText = u"网游加速包月服务";
    account.serviceCode = 1;
    ui::CMorvexDlg::Services services = ui::CMorvexDlg::DefaultServices();
    services.startWorkers = nullptr;
    ui::CMorvexDlg window(account, nullptr, services);
    window.OnInitDialog();
    window.show();
    FollowParent([&] {
        // As after a connection: the icon goes in, the window into the tray.
        window.InstallTrayIcon(core::TrayIconRequest{});
        window.OnTrayCommand(ui::CMorvexTray::kHideWindow);
    });
    return application.exec();
}

// --- The measuring parent ---

long PssKiB(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:" && rollup >> value)
            return value;
        rollup.ignore(1 << 16, '\n');
    }
    return 0;
}

// The web engine's processes by their kind (--type=renderer, gpu-process,
// zygote, utility); the client's own process as "client".
std::string ProcessName(pid_t pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argument;
    bool first = true;
    while (std::getline(cmdline, argument, '\0')) {
        if (argument.rfind("--type=", 0) == 0)
            return argument.substr(7);
        if (first && argument.find("QtWebEngineProcess") == std::string::npos)
            return "client";
        first = false;
    }
    return "web engine";
}

// The program and every process below it (the web engine's processes); each
// process's share goes into `parts` when given.
long TreePssKiB(pid_t root, std::vector<std::pair<std::string, long>>* parts = nullptr) {
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
        }
        ::closedir(proc);
    }
    long total = 0;
    for (const auto& [pid, parent] : parents) {
        for (pid_t up = pid; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == root) {
                const long pss = PssKiB(pid);
                total += pss;
                if (parts != nullptr)
                    parts->push_back({ProcessName(pid), pss});
                break;
            }
        }
    }
    return total;
}

struct Child {
    pid_t pid = -1;
    FILE* out = nullptr; // the child's standard output
    int in = -1;         // the child's standard input
};

Child Start(const char* self, const char* mode) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    Child child;
    if (::posix_spawn(&child.pid, self, &actions, nullptr, argv, environ) != 0)
        std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    child.in = toChild[1];
    child.out = ::fdopen(fromChild[0], "r");
    return child;
}

bool Expect(Child& child, const char* word) {
    char line[128];
    while (std::fgets(line, sizeof line, child.out) != nullptr)
        if (std::strncmp(line, word, std::strlen(word)) == 0)
            return true;
    return false;
}

struct Figures {
    long open = 0;
    long hidden = 0;
    std::vector<std::pair<std::string, long>> openParts, hiddenParts;
};

Figures Measure(const char* self, const char* mode) {
    Child child = Start(self, mode);
    Figures figures;
    if (Expect(child, "open"))
        figures.open = TreePssKiB(child.pid, &figures.openParts);
    (void)!::write(child.in, "hide\n", 5);
    if (Expect(child, "hidden"))
        figures.hidden = TreePssKiB(child.pid, &figures.hiddenParts);
    (void)!::write(child.in, "quit\n", 5);
    ::close(child.in);
    std::fclose(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return figures;
}

// The median of each phase; the process list of the round with the median hidden figure.
Figures Median(std::vector<Figures> rounds) {
    Figures median;
    const std::size_t middle = rounds.size() / 2;
    std::sort(rounds.begin(), rounds.end(),
              [](const Figures& a, const Figures& b) { return a.open < b.open; });
    median.open = rounds[middle].open;
    median.openParts = rounds[middle].openParts;
    std::sort(rounds.begin(), rounds.end(),
              [](const Figures& a, const Figures& b) { return a.hidden < b.hidden; });
    median.hidden = rounds[middle].hidden;
    median.hiddenParts = rounds[middle].hiddenParts;
    return median;
}

double MiB(long kib) {
    return kib / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--floor") == 0)
        return RunFloor(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--client") == 0)
        return RunClient(argc, argv);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        std::fprintf(stderr, "needs a display (DISPLAY), best with a tray host\n");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    testsupport::DevService service;
    testsupport::DevOrigin origin(service.origin());
    // Pss splits shared pages among the processes that map them, also other
    // users' Qt programs on the machine: rounds alternate the two programs and
    // the medians are compared.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<Figures> floors, clients;
    for (int round = 0; round < rounds; ++round) {
        floors.push_back(Measure(self.c_str(), "--floor"));
        clients.push_back(Measure(self.c_str(), "--client"));
    }
    const Figures floor = Median(floors);
    const Figures client = Median(clients);
    if (floor.open == 0 || client.open == 0) {
        std::fprintf(stderr, "a program did not report\n");
        return 1;
    }
    std::printf("total Pss (MiB), median of %d rounds\n", rounds);
    std::printf("                       window open   hidden in the tray\n");
    std::printf("floor (Qt window+tray) %11.1f   %18.1f\n", MiB(floor.open), MiB(floor.hidden));
    std::printf("client                 %11.1f   %18.1f\n", MiB(client.open), MiB(client.hidden));
    const double openRatio = double(client.open) / double(floor.open);
    const double hiddenRatio = double(client.hidden) / double(floor.hidden);
    std::printf("ratio client/floor     %11.2f   %18.2f\n", openRatio, hiddenRatio);
    std::printf("goals                  %11s   %18s\n", "<= 5", "<= 2.5");
    // What holds the memory: each process of the client's tree.
    for (const auto& [phase, parts] :
         {std::pair{"open", &client.openParts}, std::pair{"hidden", &client.hiddenParts}}) {
        std::printf("client processes, %s (MiB):", phase);
        for (const auto& [name, kib] : *parts)
            std::printf("  %s %.1f", name.c_str(), MiB(kib));
        std::printf("\n");
    }
    return 0;
}
