#pragma once
// An open (expanded) purchase row of the purchase form: date-time, product with remembered
// products, category, quantity, rate, pay, sale price and the row total, with "Save Row" or
// "Edit". The row's data lives in the page, found by its line id; the card only edits it.

#include <QFrame>
#include <QString>

class MemoryTextField;
class PurchaseFormPage;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct PurchaseRowUI;

class PurchaseRowCard : public QFrame {
  Q_OBJECT

 public:
  PurchaseRowCard(PurchaseFormPage* page, QString lineId, bool wide, QWidget* parent = nullptr);

  const QString& lineId() const { return lineId_; }
  MemoryTextField* productField() const { return product_; }
  QComboBox* categoryField() const { return category_; }
  QLineEdit* qtyField() const { return qty_; }
  QLineEdit* rateField() const { return rate_; }
  QLineEdit* payField() const { return pay_; }
  QLineEdit* salePriceField() const { return salePrice_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* totalTile() const { return total_; }
  QToolButton* deleteButton() const { return delete_; }
  QToolButton* shareButton() const { return share_; }
  QPushButton* dateButton() const { return date_; }
  QLabel* headerLabel() const { return header_; }
  // The figures that follow typing: the total and whether the sale price shows.
  void refreshFigures();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const PurchaseRowUI* row() const;
  void edit(const std::function<void(PurchaseRowUI&)>& change);
  QLineEdit* numberField(const QString& name, const QString& label, const QString& text);
  QHBoxLayout* buildHeader(const PurchaseRowUI& row);
  QPushButton* buildDateButton(const PurchaseRowUI& row, bool locked);
  void buildProductField(const PurchaseRowUI& row, bool locked);
  void buildCategoryField(const PurchaseRowUI& row, bool locked);
  void buildNumberFields(const PurchaseRowUI& row);
  void buildTotalTile();
  void buildSaleBox();
  void placeFields(QVBoxLayout* column, bool wide);
  QPushButton* buildSaveButton(const PurchaseRowUI& row);
  void connectEnterWalk();

  PurchaseFormPage* page_;
  QString lineId_;
  MemoryTextField* product_ = nullptr;
  QComboBox* category_ = nullptr;
  QLineEdit* qty_ = nullptr;
  QLineEdit* rate_ = nullptr;
  QLineEdit* pay_ = nullptr;
  QLineEdit* salePrice_ = nullptr;
  QWidget* saleBox_ = nullptr;
  QPushButton* total_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* date_ = nullptr;
  QLabel* header_ = nullptr;
  QToolButton* delete_ = nullptr;
  QToolButton* share_ = nullptr;
};
