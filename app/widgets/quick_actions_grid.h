#pragma once
// One button per business module the user may open, in the module table's order, or a notice
// when there is none. Follows the permission state.

#include <QWidget>
#include <functional>

class QGridLayout;

class QuickActionsGrid : public QWidget {
  Q_OBJECT

 public:
  using Navigate = std::function<void(const QString& pageKey)>;
  explicit QuickActionsGrid(Navigate navigate, QWidget* parent = nullptr);

  // The labels of the buttons shown, in order.
  QStringList buttonLabels() const;
  int columns() const { return columns_; }
  QString noticeText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  Navigate navigate_;
  QGridLayout* grid_;
  int columns_ = 0;
  QString notice_;
};
