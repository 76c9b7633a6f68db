#pragma once
// Opening the stamp designer: on a window at least 1100 px wide as a side panel that slides in
// from the right over the screen that opened it, otherwise as a full page titled "Create Stamp".
// Either way it closes with the PNG bytes of a saved stamp, or with nothing.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "pages/stamp/stamp_builder_body.h"
#include "widgets/navigator.h"

// Completes with the saved stamp's PNG bytes, or with none when the user leaves without saving.
QCoro::Task<std::optional<QByteArray>> openStampBuilder(QWidget* context);

// What the page and the panel share: the body, which alone decides when they close. The back
// action asks the body; the body's save or cancel closes the route with its result.
class StampBuilderHost : public QWidget, public PopGuard {
  Q_OBJECT

 public:
  StampBuilderBody* body() const { return body_; }
  bool allowPop() override;

 protected:
  // `renderer` is the real one unless a test hands in another.
  StampBuilderHost(const QString& initialTopText, bool asPanel, StampRenderer renderer,
                   QWidget* parent);

 private:
  void finishWith(const QVariant& result);

  StampBuilderBody* body_;
  bool closing_ = false;
};

// The full-page form, under an app bar titled "Create Stamp".
class StampBuilderPage : public StampBuilderHost {
  Q_OBJECT

 public:
  explicit StampBuilderPage(const QString& initialTopText, StampRenderer renderer = {},
                            QWidget* parent = nullptr);
};

// The side panel: a barrier over the whole window whose every click asks the body to close,
// and a white sheet along the right edge holding the body.
class StampBuilderPanel : public StampBuilderHost {
  Q_OBJECT

 public:
  explicit StampBuilderPanel(const QString& initialTopText, StampRenderer renderer = {},
                             QWidget* parent = nullptr);
  QWidget* sheet() const { return sheet_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeSheet();

  QWidget* sheet_;
  QVariantAnimation slide_;
  // 0 while off screen to the right, 1 in place.
  double shown_ = 0;
  bool entered_ = false;
};
