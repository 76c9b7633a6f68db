#pragma once
// The staff credentials of the business that have not expired, QR login tokens and one-time
// codes alike, each with its role, whether it was claimed and how long it stays valid; any of
// them can be revoked.

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

#include "access_control/application/credential_rows.h"

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

class CredentialListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1, IsOtpRole, RoleLineRole, StatusLineRole, TokenIdRole };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void reset(QList<CredentialRow> rows);
  const QList<CredentialRow>& rows() const { return rows_; }

 private:
  QList<CredentialRow> rows_;
};

class CredentialsPage;

// Paints one credential and answers clicks on its "Revoke" button.
class CredentialListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  CredentialListDelegate(CredentialsPage* page, QListView* view);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  QRect revokeRect(const QModelIndex& index) const;

 private:
  CredentialsPage* page_;
  QListView* view_;
};

class CredentialsPage : public QWidget {
  Q_OBJECT

 public:
  explicit CredentialsPage(QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  QListView* listView() const { return list_; }
  CredentialListModel* model() const { return model_; }
  // The centred text shown instead of the list (an error or "No active credentials."); empty
  // while the list shows.
  QString statusText() const;

  void load();
  void confirmAndRevoke(const CredentialRow& row);

 Q_SIGNALS:
  void loaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showLoading();
  void showText(const QString& text);

  bool loading_ = true;
  QToolButton* refresh_;
  QStackedWidget* stack_;
  QLabel* text_;
  QListView* list_;
  CredentialListModel* model_;
};
