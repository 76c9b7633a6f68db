#pragma once
// Reads the texts that a painting draws: a paint device whose engine keeps every text run, where
// it lies and the part of it the painter's clip lets through, and draws nothing else. For rows
// that a delegate paints, where no label holds the text.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTextItem>
#include <QTransform>

class PaintedTexts : public QPaintDevice {
 public:
  struct Run {
    QString text;
    QRect at;     // the whole run, in device pixels
    QRect shown;  // what the clip and the device let through
    QColor colour;
  };

  explicit PaintedTexts(QSize size) : size_(size) { engine_.device_ = size; }
  ~PaintedTexts() override = default;

  // The texts drawn so far, one entry per run, in the order they were drawn.
  QStringList texts() const {
    QStringList texts;
    for (const Run& run : engine_.runs) texts << run.text;
    return texts;
  }
  QList<Run> runs() const { return engine_.runs; }
  // Where the first run holding the part begins across, or -1 when none holds it. A painter
  // hands a line over in runs of one direction each, placed where a person sees them, so
  // comparing two parts tells the order in which they read on the screen.
  int leftOfRunHolding(const QString& part) const {
    for (const Run& run : engine_.runs) {
      if (run.text.contains(part)) return run.at.left();
    }
    return -1;
  }
  // One line per run that a person sees only in part and that does not end in "…".
  QStringList cutWithoutEllipsis() const {
    QStringList cut;
    for (const Run& run : engine_.runs) {
      if (run.text.trimmed().isEmpty() || run.text.endsWith(QChar(0x2026))) continue;
      // One pixel of slack: a run's width is measured with fractions.
      if (run.shown.left() > run.at.left() + 1 || run.shown.right() < run.at.right() - 1) {
        cut << QStringLiteral("'%1' shows %2..%3 of %4..%5")
                   .arg(run.text)
                   .arg(run.shown.left())
                   .arg(run.shown.right())
                   .arg(run.at.left())
                   .arg(run.at.right());
      }
    }
    return cut;
  }
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return size_.width() * 254 / 960;
      case PdmHeightMM:
        return size_.height() * 254 / 960;
      case PdmNumColors:
        return 0x7fffffff;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  struct Engine : QPaintEngine {
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      const QRectF logical(at.x(), at.y() - item.ascent(), item.width(),
                           item.ascent() + item.descent());
      const QTransform toDevice = painter()->combinedTransform();
      const QRect whole = toDevice.mapRect(logical).toAlignedRect();
      // Only across: a row partly above or below the device is not cut for that.
      QRect shown = whole & QRect(0, whole.top(), device_.width(), whole.height());
      if (painter()->hasClipping()) {
        const QRect clip = toDevice.mapRect(painter()->clipBoundingRect()).toAlignedRect();
        shown &= QRect(clip.left(), whole.top(), clip.width(), whole.height());
      }
      runs << Run{item.text(), whole, shown, painter()->pen().color()};
    }
    Type type() const override { return QPaintEngine::User; }
    QSize device_;
    QList<Run> runs;
  };

  QSize size_;
  mutable Engine engine_;
};
