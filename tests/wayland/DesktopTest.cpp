// The client's windows on the desktops its users run: GNOME's compositor
// (mutter, nested on a private X server, in Wayland mode and as an X11 window
// manager), Weston, and a StatusNotifierItem tray host on a private session
// bus. A probe program shows the windows on the desktop; the test photographs
// the private X server and compares what it shows.
#include "support/TempFolder.h"
#include "tray/XChild.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 15000;
// The login skin's size.
constexpr QSize kLoginSize(353, 241);

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Runs `argv` with `env` added and waits for it; its standard output.
std::optional<QByteArray> RunTool(const QStringList& argv, const QStringList& env = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : env)
        environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(environment);
    process.start(argv.front(), argv.mid(1));
    if (!process.waitForFinished(kWaitMs) || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

enum class Kind { Weston, MutterWayland, MutterX11 };

// A private X server with a desktop on it, and the environment a program
// needs to show its windows there.
class Desktop {
  public:
    explicit Desktop(Kind kind) : kind_(kind), server_(traytest::XServer::Start()) {
        if (!server_)
            return;
        display_ = QString::fromStdString(server_->display());
        const fs::path run = fs::path(folder_.path()) / "run";
        fs::create_directory(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        run_ = QString::fromStdString(run.string());
        env_ << "DISPLAY=" + display_ << "XDG_RUNTIME_DIR=" + run_;
        ::setenv("XDG_RUNTIME_DIR", run_.toLocal8Bit().constData(), 1);
        if (kind_ != Kind::Weston && !StartBus())
            return;
        const std::string socket = (run / "wl-d7").string();
        switch (kind_) {
        case Kind::Weston: {
            const std::string ini = folder_.File("weston.ini");
            std::ofstream(ini) << "[core]\nxwayland=false\n[shell]\npanel-position=none\n"
                                  "background-color=0xff3060a0\n[input-method]\npath=\n";
            Start({"weston", "--config=" + ini, "--backend=x11-backend.so", "--use-pixman",
                   "--socket=wl-d7", "--width=780", "--height=580"});
            break;
        }
        case Kind::MutterWayland:
            ::setenv("MUTTER_DEBUG_DUMMY_MODE_SPECS", "780x580", 1);
            Start({"mutter", "--nested", "--wayland", "--wayland-display=wl-d7", "--sm-disable"});
            break;
        case Kind::MutterX11:
            Start({"mutter", "--x11", "--replace", "--sm-disable"});
            break;
        }
        if (kind_ == Kind::MutterX11) {
            const auto managed = [&] {
                std::optional<QByteArray> out =
                    RunTool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env_);
                return out && out->contains("window id");
            };
            ready_ = WaitFor(managed, kWaitMs / 3);
            // Now and then mutter finds the new X server not answering yet
            // ("Unable to open display") and ends at once: it is started again.
            for (int again = 0; again < 2 && !ready_; ++again) {
                Start({"mutter", "--x11", "--replace", "--sm-disable"});
                ready_ = WaitFor(managed, kWaitMs / 3);
            }
            env_ << "QT_QPA_PLATFORM=xcb";
        } else {
            ready_ = WaitFor([&] { return fs::exists(socket); });
            env_ << "WAYLAND_DISPLAY=wl-d7" << "QT_QPA_PLATFORM=wayland";
            // Nested compositors show their output a moment after the socket appears.
            std::this_thread::sleep_for(1s);
        }
        // The pointer out of the way, in the corner of the photographs.
        RunTool({"xdotool", "mousemove", "0", "0"}, env_);
    }

    bool ready() const { return ready_; }
    const QStringList& env() const { return env_; }
    QString busAddress() const { return "unix:path=" + run_ + "/bus"; }

    // The private X server as it shows now.
    QImage Photograph() const {
        std::optional<QByteArray> png = RunTool({"import", "-window", "root", "png:-"}, env_);
        return png ? QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32)
                   : QImage();
    }

    // The picture once two photographs a moment apart agree (the desktop has
    // drawn its background, a window has faded in).
    QImage SettledPhotograph(const std::function<bool(const QImage&)>& wanted = {}) const {
        QImage last;
        QImage shot;
        WaitFor([&] {
            std::this_thread::sleep_for(200ms);
            last = std::exchange(shot, Photograph());
            return shot == last && (!wanted || wanted(shot));
        });
        return shot;
    }

  private:
    bool StartBus() {
        const std::string bus = "unix:path=" + run_.toStdString() + "/bus";
        Start({"dbus-daemon", "--session", "--nofork", "--address=" + bus});
        env_ << QString::fromStdString("DBUS_SESSION_BUS_ADDRESS=" + bus);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        return WaitFor([&] { return fs::exists(run_.toStdString() + "/bus"); });
    }
    void Start(const std::vector<std::string>& argv) {
        ::setenv("DISPLAY", display_.toLocal8Bit().constData(), 1);
        if (std::optional<traytest::Child> child = traytest::Child::Start(argv))
            children_.push_back(std::move(*child));
    }

    Kind kind_;
    std::optional<traytest::XServer> server_;
    testsupport::TempFolder folder_;
    std::vector<traytest::Child> children_;
    QString display_;
    QString run_;
    QStringList env_;
    bool ready_ = false;
};

// The probe program on a desktop, spoken to line by line.
class Probe {
  public:
    Probe(const Desktop& desktop, const QString& mode, const QStringList& extraEnv = {})
        : Probe(desktop, QStringLiteral(D7_DESKTOP_PROBE), {mode}, extraEnv) {}
    // Another program of the tests that speaks the same way.
    Probe(const Desktop& desktop, const QString& program, const QStringList& arguments,
          const QStringList& extraEnv) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : desktop.env() + extraEnv)
            environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        process_.waitForStarted(kWaitMs);
    }
    ~Probe() {
        process_.write("quit\n");
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
    // The next line the probe says, or an empty one after the time-out.
    QString Read(int timeoutMs = kWaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!process_.canReadLine()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || process_.state() != QProcess::Running ||
                !process_.waitForReadyRead(static_cast<int>(left.count())))
                if (!process_.canReadLine())
                    return {};
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QString Ask(const QByteArray& command) {
        process_.write(command + '\n');
        return Read();
    }

  private:
    QProcess process_;
};

// Where `after` differs from `before` by more than `tolerance` in the sum of
// the colour channels. (mutter dithers its background anew when it redraws
// it: a tolerance passes over that.)
QRect Changed(const QImage& before, const QImage& after, int tolerance = 0) {
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb a = after.pixel(x, y);
            const QRgb b = before.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) >
                tolerance)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Differences above this are something drawn, not dithering.
constexpr int kDrawn = 30;

// The desktop once something new shows on it and the picture has settled,
// and where it differs from `before`.
std::pair<QImage, QRect> PhotographWhatAppears(const Desktop& desktop, const QImage& before) {
    const QImage shot = desktop.SettledPhotograph(
        [&](const QImage& picture) { return !Changed(before, picture, kDrawn).isEmpty(); });
    return {shot, Changed(before, shot, kDrawn)};
}

void Save(const QImage& image, const std::string& name) {
    if (const char* folder = std::getenv("D7_SCREENSHOT_DIR"))
        image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

struct DesktopCase {
    Kind kind;
    const char* name;
};

// The probe's word on its box: attached to its window everywhere, and on
// Wayland without the title bar Qt would draw (whose top margin is the bar).
void ExpectBoxOfItsWindow(const QString& reply, Kind kind) {
    if (kind == Kind::MutterX11)
        EXPECT_TRUE(reply.startsWith(QStringLiteral("box attached=1 "))) << reply.toStdString();
    else
        EXPECT_EQ(reply.toStdString(), "box attached=1 top=0");
}

// A test name for the case: letters, digits and underscores.
std::string DesktopName(const ::testing::TestParamInfo<DesktopCase>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class SkinnedWindowOnDesktop : public ::testing::TestWithParam<DesktopCase> {};

} // namespace

// The skinned window shows only inside its outline: the corners of the
// window's box show what lies behind. A message box opened from it belongs to
// it and lies over it.
TEST_P(SkinnedWindowOnDesktop, CornersShowTheBackgroundAndABoxLiesOverItsWindow) {
    Desktop desktop(GetParam().kind);
    ASSERT_TRUE(desktop.ready()) << "the compositor did not come up";
    const QImage empty = desktop.SettledPhotograph();
    ASSERT_FALSE(empty.isNull());

    Probe probe(desktop, QStringLiteral("skin"));
    ASSERT_EQ(probe.Read(), QStringLiteral("shown"));
    // Compositors fade new windows in: the picture settles first.
    const QImage withWindow = desktop.SettledPhotograph(
        [&](const QImage& shot) { return Changed(empty, shot).size() == kLoginSize; });
    const QRect window = Changed(empty, withWindow);
    ASSERT_EQ(window.size(), kLoginSize) << "the window's box";
    Save(withWindow, std::string("skin-") + GetParam().name);
    for (const QPoint corner :
         {window.topLeft(), window.topRight(), window.bottomLeft(), window.bottomRight()})
        EXPECT_EQ(withWindow.pixel(corner), empty.pixel(corner))
            << "corner " << corner.x() << "," << corner.y();
    const QPoint middle = window.center();
    EXPECT_NE(withWindow.pixel(middle), empty.pixel(middle)) << "the skin is painted";

    ExpectBoxOfItsWindow(probe.Ask("box"), GetParam().kind);
    const QImage withBox = desktop.SettledPhotograph(
        [&](const QImage& shot) { return !Changed(withWindow, shot, kDrawn).isEmpty(); });
    Save(withBox, std::string("box-") + GetParam().name);
    // X11 window managers keep the place the client gives; Wayland compositors
    // choose it themselves: mutter centres a modal dialog over its parent,
    // Weston places it anywhere, and there it only has to belong to its window.
    const QRect box = Changed(withWindow, withBox, kDrawn);
    if (GetParam().kind != Kind::Weston) {
        EXPECT_TRUE(window.contains(box.center()))
            << "box centre " << box.center().x() << "," << box.center().y();
        EXPECT_TRUE(window.contains(box)) << "box " << box.x() << "," << box.y() << " "
                                          << box.width() << "x" << box.height();
    } else {
        // With no title bar the box is moved by its background (a corner
        // left free by the icon, the text and the button); the compositor
        // takes the move over only while the button is still down, so the
        // hand pauses as a user's does. mutter keeps a modal box fixed to
        // its window instead.
        const QPoint grip = box.bottomLeft() + QPoint(6, -6);
        const QPoint delta(-150, 200);
        RunTool({"xdotool", "mousemove", QString::number(grip.x()), QString::number(grip.y()),
                 "mousedown", "1", "sleep", "0.3", "mousemove",
                 QString::number(grip.x() + delta.x() / 2),
                 QString::number(grip.y() + delta.y() / 2), "sleep", "0.1", "mousemove",
                 QString::number(grip.x() + delta.x()), QString::number(grip.y() + delta.y()),
                 "sleep", "0.2", "mouseup", "1", "mousemove", "0", "0"},
                desktop.env());
        const QImage moved = desktop.SettledPhotograph([&](const QImage& shot) {
            return Changed(withWindow, shot, kDrawn).topLeft() != box.topLeft();
        });
        Save(moved, "box-weston-moved");
        EXPECT_EQ(Changed(withWindow, moved, kDrawn), box.translated(delta));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, SkinnedWindowOnDesktop,
                         ::testing::Values(DesktopCase{Kind::Weston, "weston"},
                                           DesktopCase{Kind::MutterWayland, "mutter-wayland"},
                                           DesktopCase{Kind::MutterX11, "mutter-x11"}),
                         DesktopName);

// A skin button whose caption is part of its bitmap, where the skin file
// places it in its window (logical pixels).
struct CaptionCase {
    const char* window; // the probe's skin: "login" or "ip" (the node list)
    const char* caption;
    QRect button;
};

// How far `shot`'s `area` is from `reference`: the mean difference of the
// colour channels (0 to 255).
double MeanDifference(const QImage& shot, const QRect& area, const QImage& reference) {
    double total = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb a = shot.pixel(area.left() + x, area.top() + y);
            const QRgb b = reference.pixel(x, y);
            total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                     std::abs(qBlue(a) - qBlue(b));
        }
    return total / (3.0 * area.width() * area.height());
}

// `bitmap` drawn at `scale` with its top-left corner at `origin` (device
// pixels, possibly between two), as it shows in `area`.
QImage DrawnAt(const QImage& bitmap, QPointF origin, qreal scale, const QRect& area, bool smooth) {
    QImage drawn(area.size(), QImage::Format_RGB32);
    drawn.fill(Qt::black);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.translate(origin - QPointF(area.topLeft()));
    painter.scale(scale, scale);
    painter.drawImage(QPoint(0, 0), bitmap);
    return drawn;
}

// The probe's skinned window on `desktop` at `scale`: its photograph, and the
// window's box in it.
std::pair<QImage, QRect> PhotographSkin(const Desktop& desktop, const QImage& empty,
                                        const char* window, const QString& scale) {
    Probe probe(desktop, QStringLiteral(D7_DESKTOP_PROBE), {"skin", window},
                {"QT_SCALE_FACTOR=" + scale});
    if (probe.Read() != QStringLiteral("shown"))
        return {};
    const QImage shot = desktop.SettledPhotograph(
        [&](const QImage& picture) { return !Changed(empty, picture).isEmpty(); });
    return {shot, Changed(empty, shot)};
}

// A skin window at a scale of the screen.
struct ScaleCase {
    const char* window;
    const char* scale;
};

class CaptionsAtScale : public ::testing::TestWithParam<ScaleCase> {};

// Every skin button's bitmap caption shows as the bitmap scaled smoothly at a
// fractional scale: strokes of one width in the bitmap keep one width on the
// screen (scaled to the nearest pixel, every other row and column at 1.5 is
// doubled and the strokes come out one or two pixels wide). At a whole scale
// each pixel is repeated: sharp, where smooth scaling would blur it.
TEST_P(CaptionsAtScale, ShowTheBitmapEvenlyScaled) {
    static const CaptionCase kCaptions[] = {
        {"login", "官方主页", QRect(258, 44, 80, 22)},
        {"login", "在线充值", QRect(258, 71, 80, 22)},
        {"ip", "刷新延迟", QRect(355, 4, 72, 19)},
        {"ip", "确定", QRect(187, 254, 90, 20)},
    };
    const char* window = GetParam().window;
    const QString scaleText = QString::fromLatin1(GetParam().scale);
    const qreal scale = scaleText.toDouble();
    const bool smoothExpected = scale != std::floor(scale);
    Desktop desktop(Kind::Weston);
    ASSERT_TRUE(desktop.ready());
    const QImage empty = desktop.SettledPhotograph();
    const auto [plain, plainBox] = PhotographSkin(desktop, empty, window, QStringLiteral("1"));
    ASSERT_FALSE(plainBox.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return Changed(empty, desktop.Photograph()).isEmpty(); }))
        << "the first window went";
    const auto [scaled, scaledBox] = PhotographSkin(desktop, empty, window, scaleText);
    ASSERT_FALSE(scaledBox.isEmpty());
    Save(plain, std::string("captions-") + window + "-1x");
    Save(scaled, std::string("captions-") + window + "-" + GetParam().scale + "x");
    EXPECT_NEAR(scaledBox.width(), plainBox.width() * scale, 1);
    EXPECT_NEAR(scaledBox.height(), plainBox.height() * scale, 1);

    for (const CaptionCase& caption : kCaptions) {
        if (std::string(caption.window) != window)
            continue;
        SCOPED_TRACE(caption.caption);
        const QImage bitmap = plain.copy(caption.button.translated(plainBox.topLeft()));
        const QPointF origin =
            QPointF(scaledBox.topLeft()) + QPointF(caption.button.topLeft()) * scale;
        // The button's inside: its edge pixels mix with what lies around it.
        const QRect inside = QRectF(origin, QSizeF(caption.button.size()) * scale)
                                 .toAlignedRect()
                                 .adjusted(2, 2, -2, -2);
        const double smooth =
            MeanDifference(scaled, inside, DrawnAt(bitmap, origin, scale, inside, true));
        const double nearest =
            MeanDifference(scaled, inside, DrawnAt(bitmap, origin, scale, inside, false));
        std::printf("%s at %s: %.2f from the smooth scaling, %.2f from the nearest-pixel one\n",
                    caption.caption, GetParam().scale, smooth, nearest);
        const double expected = smoothExpected ? smooth : nearest;
        const double other = smoothExpected ? nearest : smooth;
        EXPECT_LT(expected, 2.0);
        EXPECT_LT(expected * 3, other) << "the two scalings are not told apart";
    }
}

// The node list is too wide for the test desktop at 2.
INSTANTIATE_TEST_SUITE_P(SkinWindows, CaptionsAtScale,
                         ::testing::Values(ScaleCase{"login", "1.5"}, ScaleCase{"ip", "1.5"},
                                           ScaleCase{"login", "2"}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.window) + "_at_" +
                                                info.param.scale;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// GNOME on X11 minimises the client's own window and gives it back.
TEST(MainWindowOnGnomeX11, MinimisesAndComesBackInFront) {
    Desktop desktop(Kind::MutterX11);
    ASSERT_TRUE(desktop.ready());
    Probe probe(desktop, QStringLiteral("window"));
    ASSERT_EQ(probe.Read(), QStringLiteral("shown"));
    ASSERT_EQ(probe.Ask("minimise"), QStringLiteral("done"));
    EXPECT_TRUE(WaitFor([&] {
        return probe.Ask("state") == QStringLiteral("state visible=1 minimised=1 active=0");
    })) << "the desktop minimised the window";
    ASSERT_EQ(probe.Ask("front"), QStringLiteral("done"));
    EXPECT_TRUE(WaitFor([&] {
        return probe.Ask("state") == QStringLiteral("state visible=1 minimised=0 active=1");
    })) << "the window is back and active";
    Save(desktop.Photograph(), "main-mutter-x11-restored");
}

class NodeListOnGnome : public ::testing::TestWithParam<DesktopCase> {};

// GNOME centres a modal child window over its parent: the node list over the
// main window, and a message box opened from the node list over the node list.
TEST_P(NodeListOnGnome, OpensOverTheMainWindowAndItsBoxOverIt) {
    const std::string name = GetParam().name;
    Desktop desktop(GetParam().kind);
    ASSERT_TRUE(desktop.ready());
    const QImage empty = desktop.SettledPhotograph();
    Probe probe(desktop, QStringLiteral("window"));
    ASSERT_EQ(probe.Read(), QStringLiteral("shown"));
    const auto [withMain, main] = PhotographWhatAppears(desktop, empty);
    ASSERT_FALSE(main.isEmpty());

    ASSERT_EQ(probe.Ask("nodelist"), QStringLiteral("done"));
    const auto [withList, list] = PhotographWhatAppears(desktop, withMain);
    Save(withList, "nodelist-" + name);
    EXPECT_TRUE(main.contains(list)) << "node list " << list.x() << "," << list.y() << " "
                                     << list.width() << "x" << list.height();

    ExpectBoxOfItsWindow(probe.Ask("box"), GetParam().kind);
    const auto [withBox, box] = PhotographWhatAppears(desktop, withList);
    Save(withBox, "nodelist-box-" + name);
    EXPECT_TRUE(list.contains(box)) << "box " << box.x() << "," << box.y() << " " << box.width()
                                    << "x" << box.height();
}

INSTANTIATE_TEST_SUITE_P(Desktops, NodeListOnGnome,
                         ::testing::Values(DesktopCase{Kind::MutterWayland, "mutter-wayland"},
                                           DesktopCase{Kind::MutterX11, "mutter-x11"}),
                         DesktopName);

class SecondStartOnGnome : public ::testing::TestWithParam<DesktopCase> {};

// GNOME lets a program come to the front only for what the user did. On
// Wayland a launcher gets a token for the user's click and the second start
// it runs hands the token to the running client; on X11 the client asks the
// window manager itself. Either way the minimised window comes back in front,
// active, where it was.
TEST_P(SecondStartOnGnome, BringsTheMinimisedWindowBackActiveInItsPlace) {
    const bool wayland = GetParam().kind == Kind::MutterWayland;
    const std::string name = GetParam().name;
    Desktop desktop(GetParam().kind);
    ASSERT_TRUE(desktop.ready());
    const QImage empty = desktop.SettledPhotograph();
    Probe client(desktop, QStringLiteral("instance"));
    ASSERT_EQ(client.Read(), QStringLiteral("shown"));
    const auto [withWindow, window] = PhotographWhatAppears(desktop, empty);
    ASSERT_FALSE(window.isEmpty());

    ASSERT_EQ(client.Ask("minimise"), QStringLiteral("done"));
    const QImage minimised = desktop.SettledPhotograph(
        [&](const QImage& shot) { return Changed(empty, shot, kDrawn).isEmpty(); });
    Save(minimised, "main-" + name + "-minimised");
    ASSERT_TRUE(Changed(empty, minimised, kDrawn).isEmpty()) << "the window left the desktop";

    std::optional<Probe> launcher;
    QStringList secondStart = desktop.env();
    if (wayland) {
        launcher.emplace(desktop, QStringLiteral(D7_WAYLAND_LAUNCHER), QStringList{},
                         QStringList{});
        ASSERT_EQ(launcher->Read(), QStringLiteral("shown"));
        const auto [withLauncher, launcherBox] = PhotographWhatAppears(desktop, minimised);
        Save(withLauncher, "main-" + name + "-launcher");
        ASSERT_FALSE(launcherBox.isEmpty());
        // The user clicks the launcher, which gets a token for the click and
        // keeps the focus the token depends on until the second start used it.
        RunTool({"xdotool", "mousemove", QString::number(launcherBox.center().x()),
                 QString::number(launcherBox.center().y()), "click", "1"},
                desktop.env());
        const QString said = launcher->Read();
        ASSERT_TRUE(said.startsWith(QStringLiteral("token "))) << said.toStdString();
        secondStart << "XDG_ACTIVATION_TOKEN=" + said.mid(6);
    }

    // The second start hands over and ends.
    EXPECT_TRUE(RunTool({QStringLiteral(D7_PROGRAM)}, secondStart))
        << "the second start ended with an error";
    EXPECT_EQ(client.Read(), QStringLiteral("another start token=%1").arg(wayland));
    EXPECT_TRUE(WaitFor([&] {
        return client.Ask("state") == QStringLiteral("state visible=1 minimised=0 active=1");
    })) << client.Ask("state").toStdString();
    // The desktop let it come forward: it was not hidden and mapped anew.
    EXPECT_EQ(client.Ask("remaps"), QStringLiteral("remaps 0"));
    // The pointer goes back to its corner only now: a move is the user's too.
    RunTool({"xdotool", "mousemove", "0", "0"}, desktop.env());
    const QImage restored = desktop.SettledPhotograph();
    Save(restored, "main-" + name + "-second-start");
    // The whole window shows again where it was, over the launcher.
    EXPECT_TRUE(Changed(withWindow.copy(window), restored.copy(window), kDrawn).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Desktops, SecondStartOnGnome,
                         ::testing::Values(DesktopCase{Kind::MutterWayland, "mutter-wayland"},
                                           DesktopCase{Kind::MutterX11, "mutter-x11"}),
                         DesktopName);

// The game list with the keyboard alone, keys pressed on the desktop's
// keyboard (the outer X server's) and passed on by the compositor to the
// window it gives the focus.
struct GameKeysCase {
    const char* typed;
    const char* keys; // xdotool key names
    const char* outcome;
};

class GameListByKeysOnDesktop : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(GameListByKeysOnDesktop, TypingAndKeysChooseAGameOrCloseTheList) {
    static const GameKeysCase kCases[] = {
        // Two games share the short name MHXY; Down goes to the second.
        {"mh", "Down Return", "chosen 梦幻西游怀旧服"},
        // A single match is chosen with Enter.
        {"dx", "Return", "chosen 地下城与勇士"},
        {"dx", "Down Return", "chosen 地下城与勇士"},
        {"mh", "Escape", "closed"},
    };
    Desktop desktop(GetParam().kind);
    ASSERT_TRUE(desktop.ready());
    for (const GameKeysCase& keys : kCases) {
        SCOPED_TRACE(std::string(keys.typed) + " " + keys.keys);
        Probe probe(desktop, QStringLiteral("games"));
        ASSERT_EQ(probe.Read(), QStringLiteral("shown"));
        ASSERT_TRUE(WaitFor([&] { return probe.Ask("state").endsWith("active=1"); }))
            << "the desktop gave the window the focus";
        RunTool({"xdotool", "type", "--delay", "80", keys.typed}, desktop.env());
        Save(desktop.SettledPhotograph(),
             std::string("games-") + GetParam().name + "-typed-" + keys.typed);
        QStringList press = {"xdotool", "key", "--delay", "80"};
        press << QString::fromLatin1(keys.keys).split(' ');
        RunTool(press, desktop.env());
        EXPECT_EQ(probe.Read(), QString::fromUtf8(keys.outcome));
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, GameListByKeysOnDesktop,
                         ::testing::Values(DesktopCase{Kind::Weston, "weston"},
                                           DesktopCase{Kind::MutterWayland, "mutter-wayland"},
                                           DesktopCase{Kind::MutterX11, "mutter-x11"}),
                         DesktopName);

// A StatusNotifierItem host gets the icon and its menu over the bus, draws
// the menu itself, and an item chosen there reaches the client.
TEST(TrayOnStatusNotifierHost, MenuIsHandedToTheHostAndItsItemsWork) {
    Desktop desktop(Kind::MutterX11);
    ASSERT_TRUE(desktop.ready());
    QProcess watcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", desktop.busAddress());
    watcher.setProcessEnvironment(environment);
    // The system's Python, which has the bus bindings.
    watcher.start("/usr/bin/python3", {QStringLiteral(D7_SOURCE_DIR "/tests/wayland/sni_watcher.py")});
    ASSERT_TRUE(watcher.waitForReadyRead(kWaitMs));
    ASSERT_TRUE(watcher.readLine().startsWith("watcher ready"));

    Probe probe(desktop, QStringLiteral("tray"));
    ASSERT_EQ(probe.Read(), QStringLiteral("installed 1"));
    QByteArray item;
    ASSERT_TRUE(WaitFor([&] {
        if (watcher.waitForReadyRead(100))
            item += watcher.readAll();
        return item.contains("registered ");
    }));
    const QByteArray where = item.mid(item.indexOf("registered ") + 11).split(' ').front();
    const QString service = QString::fromUtf8(where.left(where.indexOf('/')));
    const QStringList bus = {"DBUS_SESSION_BUS_ADDRESS=" + desktop.busAddress()};
    auto call = [&](const QString& path, const QString& method, const QStringList& args) {
        QStringList argv = {"gdbus", "call", "--session", "--dest", service, "--object-path",
                            path, "--method", method, "--"};
        return RunTool(argv + args, bus).value_or("failed");
    };
    const QByteArray menuPath =
        call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
             {"org.kde.StatusNotifierItem", "Menu"});
    ASSERT_TRUE(menuPath.contains("objectpath '/")) << menuPath.constData();
    const QString menu = QString::fromUtf8(menuPath.mid(menuPath.indexOf("'/") + 1))
                             .section('\'', 0, 0);

    auto layout = [&] {
        return QString::fromUtf8(
            call(menu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"}));
    };
    QString shown = layout();
    ASSERT_TRUE(shown.contains(QStringLiteral("显示窗口"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("缩小窗口")));
    EXPECT_TRUE(shown.contains(QStringLiteral("退出")));
    // Nothing to disconnect yet: the item is not offered.
    const auto offersDisconnect = [](const QString& text) {
        const int at = text.indexOf(QStringLiteral("断开连接"));
        return at >= 0 && !text.mid(at, 120).contains(QStringLiteral("'visible': <false>"));
    };
    EXPECT_FALSE(offersDisconnect(shown)) << shown.toStdString();
    ASSERT_EQ(probe.Ask("connected"), QStringLiteral("done"));
    EXPECT_TRUE(WaitFor([&] { return offersDisconnect(layout()); })) << layout().toStdString();

    // The host reports a click on "显示窗口" by its item id.
    shown = layout();
    const int at = shown.indexOf(QStringLiteral("显示窗口"));
    const int open = shown.lastIndexOf(QStringLiteral("<("), at);
    ASSERT_GE(open, 0);
    const QString id = shown.mid(open + 2).section(',', 0, 0);
    call(menu, "com.canonical.dbusmenu.Event", {id, "clicked", "<0>", "0"});
    EXPECT_EQ(probe.Read(), QStringLiteral("command 32779"));
    watcher.kill();
    watcher.waitForFinished();
}
