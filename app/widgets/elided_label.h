#pragma once
// A one-line label that gives way in a narrow window: its text is cut with "…" to the width it
// gets, and the whole text shows as its tooltip. A plain QLabel insists on its whole text's
// width, which in a 420-pixel window pushed a row's buttons out of sight.

#include <QLabel>

class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QString fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  int fullWidth() const;

  QString full_;
};
