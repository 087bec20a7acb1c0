#include "ui/TunnelLatencyView.h"

#include "ui/QtText.h"

#include <QPainter>

#include <algorithm>

namespace ui {
namespace {

// The value and the loss stand in one line left of the graph, each in a
// column of its own, so that neither moves as the figures change.
constexpr int kValueColumn = 60;
constexpr int kLossColumn = 64;
constexpr int kValuePixels = 14;
constexpr int kLossPixels = 11;
// The graph's scale grows in these steps, from the first one up.
constexpr int kScaleStep = 50;

QFont Pixels(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TunnelLatencyView::TunnelLatencyView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tunnelLatency"));
    setToolTip(QStringLiteral("通过隧道到服务器的往返延迟（每秒一次）和最近60秒的丢包率；"
                              "图中每条竖线为一次回应，红色标记为丢失的回应"));
}

void TunnelLatencyView::Show(const core::TunnelLatencyReading& reading) {
    reading_ = reading;
    update();
}

QString TunnelLatencyView::valueText() const {
    return ToQt(core::LatencyValueText(reading_));
}

QString TunnelLatencyView::lossText() const {
    return ToQt(core::LossText(reading_));
}

QString TunnelLatencyView::trayLine() const {
    return QStringLiteral("延迟 ") + valueText();
}

QRect TunnelLatencyView::graphRect() const {
    const int left = kValueColumn + kLossColumn;
    return QRect(left, 1, std::max(0, width() - left - 1), std::max(0, height() - 2));
}

int TunnelLatencyView::ScaleMilliseconds() const {
    int largest = 0;
    for (const core::TunnelSample& sample : reading_.samples)
        if (!sample.lost)
            largest = std::max(largest, sample.milliseconds);
    return (largest / kScaleStep + 1) * kScaleStep;
}

void TunnelLatencyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);

    // The texts: the current value in bold, then the loss, red while any
    // echo of the last minute was lost.
    painter.setPen(kTextColour);
    painter.setFont(Pixels(font(), kValuePixels, true));
    painter.drawText(QRect(0, 0, kValueColumn - 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     valueText());
    painter.setPen(reading_.lossPercent > 0 ? kLostColour : kTextColour);
    painter.setFont(Pixels(font(), kLossPixels, false));
    painter.drawText(QRect(kValueColumn, 0, kLossColumn - 2, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, lossText());

    // The graph: a field with a faint line at half the scale, one slot per
    // second of the last minute, the newest at the right.
    const QRect graph = graphRect();
    if (graph.width() < 2 || graph.height() < 4)
        return;
    painter.fillRect(graph, kFieldColour);
    painter.setPen(kFrameColour);
    painter.drawRect(graph.adjusted(0, 0, -1, -1));

    // Whole pixels per slot, so that every bar looks the same; the slots
    // stand against the right edge.
    const QRect inner = graph.adjusted(1, 1, -1, -1);
    const int slot = std::max(1, inner.width() / static_cast<int>(core::kTunnelSamplesKept));
    const int bar = std::max(1, slot - 1);
    const int scale = ScaleMilliseconds();
    const int count = static_cast<int>(reading_.samples.size());
    // The top strip is for the lost echoes' marks; the bars rise below it.
    const int lostHeight = std::max(3, inner.height() / 4);
    const int barRoom = std::max(1, inner.height() - lostHeight - 1);
    painter.setPen(kGridColour);
    const int halfScale = inner.bottom() - barRoom / 2;
    painter.drawLine(inner.left(), halfScale, inner.right(), halfScale);
    for (int i = 0; i < count; ++i) {
        const core::TunnelSample& sample = reading_.samples[static_cast<std::size_t>(i)];
        const int left = inner.right() + 1 - (count - i) * slot;
        if (left < inner.left())
            continue;
        if (sample.lost) {
            // A lost echo: a red mark in the top strip, off the scale.
            painter.fillRect(QRect(left, inner.top(), slot, lostHeight), kLostColour);
            continue;
        }
        const double share = std::min(1.0, static_cast<double>(sample.milliseconds) / scale);
        const int barHeight = std::max(1, static_cast<int>(share * barRoom + 0.5));
        painter.fillRect(QRect(left, inner.bottom() + 1 - barHeight, bar, barHeight), kBarColour);
    }
}

} // namespace ui
