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
    setToolTip(QStringLiteral("通过隧道到服务器的往返延迟（每秒一次），以及最近60秒的曲线；"
                              "红色标记为丢失的回应"));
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

    // The graph: a field with a faint middle line, one slot per second of the
    // last minute, the newest at the right.
    const QRect graph = graphRect();
    if (graph.width() < 2 || graph.height() < 4)
        return;
    painter.fillRect(graph, kFieldColour);
    painter.setPen(kGridColour);
    painter.drawLine(graph.left() + 1, graph.center().y(), graph.right() - 1, graph.center().y());
    painter.setPen(kFrameColour);
    painter.drawRect(graph.adjusted(0, 0, -1, -1));

    const QRect inner = graph.adjusted(1, 1, -1, -1);
    const double slot = static_cast<double>(inner.width()) / core::kTunnelSamplesKept;
    const int scale = ScaleMilliseconds();
    const std::size_t count = reading_.samples.size();
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < count; ++i) {
        const core::TunnelSample& sample = reading_.samples[i];
        // Right-aligned: the newest sample takes the last slot.
        const double left = inner.left() + slot * static_cast<double>(core::kTunnelSamplesKept - count + i);
        const QRectF column(left, inner.top(), std::max(1.0, slot - 0.5), inner.height());
        if (sample.lost) {
            // A lost echo: a red mark the whole height of the graph.
            painter.setBrush(kLostColour);
            painter.drawRect(QRectF(column.left(), column.top(), column.width(), column.height()));
            continue;
        }
        const double share = std::min(1.0, static_cast<double>(sample.milliseconds) / scale);
        const double barHeight = std::max(1.0, share * inner.height());
        painter.setBrush(kBarColour);
        painter.drawRect(QRectF(column.left(), column.bottom() - barHeight, column.width(), barHeight));
    }

    // The scale, small in the graph's corner.
    painter.setPen(kFrameColour.darker(140));
    painter.setFont(Pixels(font(), 9, false));
    painter.drawText(inner.adjusted(2, 0, -2, 0), Qt::AlignTop | Qt::AlignLeft,
                     QString::number(scale));
}

} // namespace ui
