#pragma once
// Dialogs as in-window cards: a white rounded card with a title row, a body and a row of
// actions, shown as a dialog route on a dimmed barrier above the screen that opened it.

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QString>
#include <QVariant>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Route;

class DialogCard : public QFrame {
  Q_OBJECT

 public:
  enum class ActionStyle { text, outlined, filled };

  explicit DialogCard(QWidget* parent = nullptr);

  void setTitle(const QString& text, const QIcon& icon = {}, const QColor& color = {});
  QVBoxLayout* body() const { return body_; }
  QPushButton* addAction(const QString& text, ActionStyle style);
  // Closes the route that shows the card, with the result.
  void finish(const QVariant& result);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr qreal kCornerRadius = 16;

  QLabel* title_;
  QLabel* icon_;
  QVBoxLayout* body_;
  QHBoxLayout* actions_;
};

namespace Dialogs {
// Pushes `card` as a dialog route of the navigator that shows `context` (else the main one). A
// dismissible dialog closes without a result when the barrier outside the card is clicked.
Route* open(QWidget* context, QWidget* card, bool dismissible, const QString& name = {});
// Opens the card and completes with the result it closes with (none when dismissed).
QCoro::Task<QVariant> exec(QWidget* context, QWidget* card, bool dismissible, QString name = {});
}  // namespace Dialogs
