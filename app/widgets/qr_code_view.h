#pragma once
// A QR code of a text: black square modules on a transparent ground inside a quiet margin,
// error correction level L, the version the data needs. Draws nothing for a text that cannot be
// encoded.

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QrCodeView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSide = 280;
  static constexpr int kMargin = 10;

  explicit QrCodeView(QWidget* parent = nullptr);

  void setData(const QString& text);
  const QString& data() const { return data_; }
  // Modules per side; 0 when nothing is encoded.
  int modules() const { return modules_; }
  bool isDark(int x, int y) const;
  // Where module (x, y) is drawn, in widget coordinates.
  QRectF moduleRect(int x, int y) const;

  QSize sizeHint() const override { return {kSide, kSide}; }

  // A small QR-like glyph (three finder squares and a few modules) for buttons and avatars.
  static QPixmap symbol(int size, const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString data_;
  int modules_ = 0;
  QList<bool> dark_;
};
