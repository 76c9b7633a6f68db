#pragma once
// The "Select Bank" list of payment rows (sales and purchases), shown as a dialog card.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>
#include <optional>

class QListWidget;

class BankPicker : public QWidget {
  Q_OBJECT

 public:
  explicit BankPicker(const std::optional<QString>& current, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QListWidget* list_;
};

// The chosen bank, or none when the picker was closed without a choice.
QCoro::Task<std::optional<QString>> pickBank(QWidget* context, std::optional<QString> current);
