#pragma once
// The settings page's business sections: the app name, the receipt stamp, tax, and fonts. Each
// reads and writes its values through the business state only.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QPointer>
#include <functional>
#include <optional>

#include "widgets/settings_card.h"

enum class StampSaveOutcome;  // state/stamp_save_outcome.h

class QComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

class AppNameCard : public SettingsCard {
 public:
  explicit AppNameCard(QWidget* parent = nullptr);
  void applyAccess(bool mayEdit);

 private:
  void setEditing(bool editing);
  void save();

  QLineEdit* field_;
  QToolButton* pencil_;
  QWidget* buttons_;
  bool editing_ = false;
  bool mayEdit_ = false;
};

class StampCard : public SettingsCard {
 public:
  // Opens the stamp designer and completes with the PNG it saved, or none. The designer is a
  // page, above this floor, so the settings page hands it in.
  using DesignerOpener = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context)>;

  explicit StampCard(DesignerOpener openDesigner, QWidget* parent = nullptr);
  void applyAccess(bool mayEdit);

 private:
  void redraw();
  void setBusy(bool busy);
  QCoro::Task<> pickAndUpload();
  QCoro::Task<> createStamp();
  QCoro::Task<> removeStamp();
  void showOutcome(StampSaveOutcome outcome);
  void showMessage(const QString& text, bool success);

  DesignerOpener openDesigner_;
  QWidget* preview_;
  QPushButton* create_;
  QPushButton* upload_;
  QPushButton* remove_;
  bool busy_ = false;
  bool designing_ = false;
  bool mayEdit_ = false;
};

class TaxCard : public SettingsCard {
 public:
  explicit TaxCard(QWidget* parent = nullptr);
  void applyAccess(bool mayEdit);

 private:
  void save();
  void showFields();

  QCheckBox* enabled_;
  QWidget* fields_;
  QLineEdit* percentage_;
  QLineEdit* registration_;
  QLabel* error_;
};

class FontCard : public SettingsCard {
 public:
  explicit FontCard(QWidget* parent = nullptr);
  void applyAccess(bool mayEdit);
  static QString urduLabel(const QString& key);

 private:
  void redraw();
  void changeFonts(std::optional<QString> english, std::optional<QString> urdu);

  QLabel* summary_;
  QLabel* arrow_;
  QWidget* expanded_;
  QComboBox* english_;
  QComboBox* urdu_;
  bool open_ = false;
};
