#pragma once
// The stamp designer itself: a live preview over a checkerboard, the texts, template, ink and
// switches of the design, and Reset / Cancel / Save. It writes nothing: a save renders the
// design to PNG on a worker thread and hands the bytes to `onSaved`; leaving calls `onCancel`,
// after asking when the design has changed.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/stamp_design.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class BusySpinner;
class InkSwatch;
class StampPreview;
class StampTemplateTile;

// Draws a design as PNG bytes; runs on a worker thread. Raises (or gives no bytes) on failure.
using StampRenderer =
    std::function<QByteArray(const StampDesign& design, const std::optional<QString>& fontFamily,
                             const QStringList& fallback)>;

class StampBuilderBody : public QWidget {
  Q_OBJECT

 public:
  struct Settings {
    // Called once per successful save, with the PNG bytes.
    std::function<void(const QByteArray&)> onSaved;
    std::function<void()> onCancel;
    // In the side panel the body shows its own header with a close button.
    bool asPanel = false;
    QString initialTopText;
    // The real renderer unless a test hands in another.
    StampRenderer renderer;
  };

  explicit StampBuilderBody(Settings settings, QWidget* parent = nullptr);

  const StampDesign& design() const { return design_; }
  const StampDesign& initialDesign() const { return initial_; }
  bool isDirty() const { return design_ != initial_; }
  bool isSaving() const { return saving_; }
  std::optional<QString> errorText() const { return errorText_; }
  std::optional<QString> fontFamily() const { return fontFamily_; }
  const QStringList& fontFallback() const { return fontFallback_; }

  // The close button, Cancel, Escape, back and a click outside the panel all come here.
  // Nothing happens while saving; a changed design is confirmed first.
  void requestClose();
  void save();
  void reset();

  QLineEdit* centerField() const { return center_; }
  QLineEdit* topField() const { return top_; }
  QLineEdit* bottomField() const { return bottom_; }
  QLineEdit* subField() const { return sub_; }
  QPushButton* resetButton() const { return resetButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* saveButton() const { return saveButton_; }
  // Only in the panel.
  QToolButton* closeButton() const { return closeButton_; }
  QLabel* errorLabel() const { return error_; }
  StampPreview* preview() const { return preview_; }
  const QList<StampTemplateTile*>& templateTiles() const { return tiles_; }
  const QList<InkSwatch*>& inkSwatches() const { return swatches_; }
  const QList<QPushButton*>& quickWordChips() const { return chips_; }
  QCheckBox* starsSwitch() const { return stars_; }
  QCheckBox* distressedSwitch() const { return distressed_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildPreview();
  QWidget* buildForm();
  void addTextFields(QVBoxLayout* column);
  QWidget* buildQuickWords();
  QWidget* buildTemplateStrip();
  QWidget* buildInkSwatches();
  void addSwitches(QVBoxLayout* column);
  QWidget* buildActionBar();
  QLineEdit* addTextField(QLayout* layout, const QString& name, const QString& label,
                          std::function<StampDesign::Changes(const QString&)> change);
  void setDesign(StampDesign design);
  void refreshPictures();
  void refreshSelection();
  void readFonts();
  void setSaving(bool saving);
  void setError(std::optional<QString> text);
  void fillFields();
  QCoro::Task<> confirmAndClose();

  Settings settings_;
  StampDesign initial_;
  StampDesign design_;
  std::optional<QString> fontFamily_;
  QStringList fontFallback_;
  bool saving_ = false;
  bool asking_ = false;
  bool focusTaken_ = false;
  bool filling_ = false;
  std::optional<QString> errorText_;

  QToolButton* closeButton_ = nullptr;
  StampPreview* preview_ = nullptr;
  QLabel* error_ = nullptr;
  QLineEdit* center_ = nullptr;
  QLineEdit* top_ = nullptr;
  QLineEdit* bottom_ = nullptr;
  QLineEdit* sub_ = nullptr;
  QList<QPushButton*> chips_;
  QList<StampTemplateTile*> tiles_;
  QList<InkSwatch*> swatches_;
  QCheckBox* stars_ = nullptr;
  QCheckBox* distressed_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  BusySpinner* spinner_ = nullptr;
};
