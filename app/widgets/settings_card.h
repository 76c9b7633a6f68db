#pragma once
// One section of the settings page: a white card with a coloured icon and title over its
// contents, and the switch row several sections use.

#include <QColor>
#include <QFrame>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class SettingsCard : public QFrame {
 public:
  SettingsCard(const QString& objectName, const QString& iconName, const QString& title,
               const QColor& color, QWidget* parent = nullptr);

  QVBoxLayout* body() const { return body_; }
  // The header row, for a chip or a toggle at its end.
  QHBoxLayout* header() const { return header_; }
  QLabel* titleLabel() const { return title_; }
  void setBackground(const QString& color);

 private:
  QHBoxLayout* header_;
  QLabel* title_;
  QVBoxLayout* body_;
};

// A labelled switch with a grey subtitle under the label.
QCheckBox* addSwitchRow(QVBoxLayout* layout, const QString& objectName, const QString& label,
                        const QString& subtitle);

// Full-width buttons of the settings page.
QString filledButtonStyle(const QString& color = QStringLiteral("#1E90FF"));
QString outlinedButtonStyle(const QString& color = QStringLiteral("#1E90FF"));
