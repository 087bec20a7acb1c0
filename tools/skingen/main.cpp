// skingen: draws the skins of the four windows into res/image (scrambled
// skin images) and writes their layout into res/setting.ini.
//
//   skingen RESOURCE_FOLDER
#include "SkinArt.h"
#include "WindowSkins.h"

#include "platform/FileStore.h"
#include "platform/PrivateProfile.h"
#include "ui/SkinImageFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace {

using skingen::ButtonState;

// Encodes the image as BMP into memory, passes the bytes through ui::ToggleSkinHeader, then hands
// them to platform::WriteFileAtomically; returns false if either the encoding or the write fails.
bool WriteSkinImage(const QImage& image, const QString& path) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return false;
    std::string bytes(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    // The toggled bytes, not the plain BMP, are what lands on disk.
    ui::ToggleSkinHeader(bytes);
    return platform::WriteFileAtomically(path.toStdString(), bytes);
}

std::u16string Text(const QString& text) {
    return text.toStdU16String();
}

bool WriteSetting(const QString& iniPath, const QString& section, const QString& key,
                  const QString& value) {
    return platform::WriteProfileString(iniPath.toStdString(), Text(section), Text(key),
                                        Text(value));
}

// The && chain on ok skips every later write once one fails, though the painting still runs; the
// result is false if any image or setting was not written.
bool MakeWindow(const skingen::WindowSkin& skin, const QString& resourceFolder) {
    const QString imageFolder = resourceFolder + QStringLiteral("/image/");
    const QString iniPath = resourceFolder + QStringLiteral("/setting.ini");

    QImage background(skin.size, QImage::Format_RGB32);
    // A new RGB32 QImage holds uninitialised pixels, so the fill keeps areas that paintBackground
    // leaves untouched black.
    background.fill(Qt::black);
    {
        // The painter is scoped so it is finished before the background is saved or copied from.
        QPainter painter(&background);
        skin.paintBackground(painter, skin.size);
    }
    const QString backgroundFile = skin.section + QStringLiteral("_bg.bmp");
    const QString maskFile = skin.section + QStringLiteral("_mask.bmp");
    bool ok = WriteSkinImage(background, imageFolder + backgroundFile) &&
              WriteSkinImage(skingen::MakeMask(skin.size, skin.radius), imageFolder + maskFile);
    const QString winSection = skin.section + QStringLiteral("_win");
    ok = ok && WriteSetting(iniPath, winSection, "background", "image\\" + backgroundFile) &&
         WriteSetting(iniPath, winSection, "mask", "image\\" + maskFile);

    const QString buttonSection = skin.section + QStringLiteral("_buttons");
    for (const skingen::ButtonSkin& button : skin.buttons) {
        const QSize cell = button.place.size();
        // The strip holds four cells side by side; for example, a 60x24 button gives a 240x24
        // strip, with cell i at x = i*60, in the order Pressed, Normal, Hover, Disabled.
        QImage strip(cell.width() * 4, cell.height(), QImage::Format_RGB32);
        // Each state is painted over the background pixels beneath the button, so it blends with
        // the window.
        const QImage under = background.copy(button.place);
        const ButtonState order[] = {ButtonState::Pressed, ButtonState::Normal, ButtonState::Hover,
                                     ButtonState::Disabled};
        {
            QPainter painter(&strip);
            for (int i = 0; i < 4; ++i) {
                QImage state = under;
                skingen::PaintButton(state, button.look, order[i], button.label);
                painter.drawImage(QPoint(i * cell.width(), 0), state);
            }
        }
        ok = ok && WriteSkinImage(strip, imageFolder + button.file);
        // For example, file "ok.bmp", tip "OK" and place (10,20,60,24) give
        // image\ok.bmp,OK,10,20,60,24,0.
        const QString value = QStringLiteral("image\\%1,%2,%3,%4,%5,%6,0")
                                  .arg(button.file, button.tip)
                                  .arg(button.place.x())
                                  .arg(button.place.y())
                                  .arg(cell.width())
                                  .arg(cell.height());
        ok = ok && WriteSetting(iniPath, buttonSection, button.key, value);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so it can run without a display, but a platform the user
    // has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object exists before any QPainter work is done.
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen RESOURCE_FOLDER\n");
        return 2;
    }
    const QString resourceFolder = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates the resource folder itself, and it succeeds if the folders already
    // exist.
    if (!QDir().mkpath(resourceFolder + QStringLiteral("/image"))) {
        std::fprintf(stderr, "skingen: cannot make %s/image\n", argv[1]);
        return 1;
    }
    // Stops at the first window that fails. The exit code is 2 for wrong usage, 1 for a folder or
    // write failure, and 0 on success.
    for (const skingen::WindowSkin& skin : skingen::AllWindowSkins()) {
        if (!MakeWindow(skin, resourceFolder)) {
            std::fprintf(stderr, "skingen: cannot write the %s skin\n",
                         skin.section.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
