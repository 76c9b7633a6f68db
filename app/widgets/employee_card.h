#pragma once
// The employee cards of the staff list, painted by one delegate over one model: initials,
// name, phone, salary, this month's present and absent chips, the Edit/Delete menu and the
// "Mark Present" strip. The model carries the texts a person sees, for painting and tests.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>

#include "models/employee/employee.h"

class QListView;

struct EmployeeCardRow {
  Employee employee;
  bool markedToday = false;
  int presentCount = 0;
  int absentCount = 0;
};

class EmployeeListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    InitialsRole,
    PhoneLineRole,    // the phone, or "No phone"
    SalaryLineRole,   // "Salary: 15000"
    PresentChipRole,  // "3 P"
    AbsentChipRole,   // "1 A"
    MarkedRole,       // bool
    MarkEnabledRole,  // bool: "Mark Present" can be pressed
    MenuItemsRole,    // QStringList: "Edit", "Delete" as the rights allow
    EmployeeIdRole
  };
  struct Rights {
    bool mark = false;
    bool edit = false;
    bool remove = false;
  };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<EmployeeCardRow> rows, Rights rights);
  const QList<EmployeeCardRow>& rows() const { return rows_; }
  const Rights& rights() const { return rights_; }

 private:
  QList<EmployeeCardRow> rows_;
  Rights rights_;
};

class EmployeeCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kCardHeight = 154;
  enum class Part { card, menu, mark };

  // The font the name is drawn in, from the list's font.
  static QFont nameFont(const QFont& base);
  // A card's height for the list's font: the name's line grows with the face that draws it.
  static int cardHeight(const QFont& base);
  // Where the name is drawn, in view coordinates.
  QRect nameRect(const QModelIndex& index) const;

  explicit EmployeeCardDelegate(QListView* view);
  void setCardWidth(int width) { cardWidth_ = width; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where a part lies in view coordinates; empty when the card does not offer it.
  QRect hitRect(const QModelIndex& index, Part part) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  std::function<void(const QModelIndex&)> onOpen;
  std::function<void(const QModelIndex&)> onMark;
  // Shows the card's menu at a point of the view.
  std::function<void(const QModelIndex&, const QPoint&)> onMenu;

 private:
  static QRect partRect(const QRect& card, Part part);
  static QRect nameRectIn(const QRect& card, const QFont& base);

  QListView* view_;
  int cardWidth_ = 300;
};
