#pragma once

#include "core/TunnelLatencyMeter.h"

#include <QColor>
#include <QString>
#include <QWidget>

// The main window's latency meter: the current round trip through the tunnel
// in milliseconds, the share of echoes lost, and a small graph of the last
// minute in which every lost echo stands as a red mark. It only paints what
// the session hands it; the measuring runs elsewhere.
namespace ui {

class TunnelLatencyView : public QWidget {
    Q_OBJECT
  public:
    // The main skin's colours.
    static constexpr QColor kTextColour{0x1e, 0x2b, 0x3a};
    static constexpr QColor kBarColour{0x16, 0xa3, 0xa0};
    static constexpr QColor kFrameColour{0xc5, 0xd0, 0xdc};
    static constexpr QColor kGridColour{0xe3, 0xe9, 0xf0};
    static constexpr QColor kLostColour{0xc0, 0x39, 0x2b};
    static constexpr QColor kFieldColour{0xff, 0xff, 0xff};

    explicit TunnelLatencyView(QWidget* parent = nullptr);

    void Show(const core::TunnelLatencyReading& reading);
    const core::TunnelLatencyReading& reading() const { return reading_; }
    // What the meter shows: "35 ms" (or "-- ms"), "丢包 50%".
    QString valueText() const;
    QString lossText() const;
    // "延迟 35 ms": the line the tray's tip adds.
    QString trayLine() const;
    // Where the graph is drawn inside the widget.
    QRect graphRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The round trip at the graph's top: a round step above the largest sample.
    int ScaleMilliseconds() const;

    core::TunnelLatencyReading reading_;
};

} // namespace ui
