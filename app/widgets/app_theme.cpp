#include "widgets/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "widgets/app_icons.h"
#include "widgets/input_polish.h"

namespace {
// The sheet never names a font family: fonts come from applyFonts alone.
const char* kStyleSheet = R"(
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit, QTextEdit, QPlainTextEdit {
  border: 1px solid black; border-radius: 4px; padding: 4px 6px; background: white;
}
QLineEdit:disabled { color: #9E9E9E; border-color: #BDBDBD; }
QLineEdit:read-only { background: #EEEEEE; color: #616161; border-color: #BDBDBD; }
#appBar { background: #1E90FF; }
#appBar QLabel#appBarTitle { color: white; font-size: 18px; font-weight: 600; }
#appBar QToolButton { color: white; }
QPushButton#primaryButton {
  background: #1E90FF; color: white; border: none; border-radius: 20px; padding: 10px 20px;
  font-weight: 600;
}
QPushButton#primaryButton:disabled { background: #B0BEC5; }
QPushButton#textButton { border: none; color: #1E90FF; background: transparent; padding: 6px; }
QPushButton#textButton:disabled { color: #9E9E9E; }
QComboBox QAbstractItemView {
  background: white; color: black; outline: 0;
  selection-background-color: #1E90FF; selection-color: white;
}
QComboBox QAbstractItemView::item { min-height: 24px; padding: 0 6px; }
QComboBox QAbstractItemView::item:selected { background: #1E90FF; color: white; }
)";

// Polishes a window and every widget in it again, so that sheet-styled widgets take the
// application font anew.
void repolishWithChildren(QWidget* top) {
  // Parents come before their children, so a child resolves its font against the new one.
  // Guarded: a widget may react to its style change by taking down one of its children.
  QList<QPointer<QWidget>> widgets{top};
  for (QWidget* child : top->findChildren<QWidget*>()) widgets.append(child);
  for (QWidget* widget : widgets) {
    // Gone, or not polished yet: the latter takes the new font when it is first shown.
    if (!widget || !widget->testAttribute(Qt::WA_WState_Polished)) continue;
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &changed);
  }
}
}  // namespace

void AppTheme::apply(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette palette = app.style()->standardPalette();
  palette.setColor(QPalette::Window, kPageBackground);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, kBrandBlue);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Button, QColor(0xE3, 0xF2, 0xFD));
  palette.setColor(QPalette::Link, kBrandBlue);
  app.setPalette(palette);
  app.setStyleSheet(QString::fromLatin1(kStyleSheet));
  AppIcons::useTheme();
  static QPointer<InputPolish> polish;
  if (!polish) {
    polish = new InputPolish(&app);
    app.installEventFilter(polish);
  }
}

QStringList AppTheme::fontFamilies(const QString& englishFamily, const QStringList& urduFamilies) {
  // Latin text the chosen English family cannot draw (all of it, while that family is not
  // installed) goes to an installed sans-serif before the Urdu faces: those carry Latin letters
  // and digits of their own, in a serif style and a much taller line. "Noto Sans" has no Urdu
  // letters, so Urdu text still reaches the Urdu faces; "DejaVu Sans" ends the list for anything
  // left. Both come with scripts/setup.
  const QString latin = QStringLiteral("Noto Sans");
  const QString last = QStringLiteral("DejaVu Sans");
  QStringList families{englishFamily};
  if (englishFamily != latin) families.append(latin);
  for (const QString& urdu : urduFamilies) {
    if (!families.contains(urdu) && urdu != last) families.append(urdu);
  }
  families.append(last);
  families.removeDuplicates();
  return families;
}

void AppTheme::applyFonts(const QString& englishFamily, const QStringList& urduFamilies) {
  QFont font = QApplication::font();
  font.setFamilies(fontFamilies(englishFamily, urduFamilies));
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
  // Widgets styled by a sheet keep the font they were polished with, so the windows that exist
  // are polished again, widget by widget. The application's sheet is never set again for this:
  // that walks every widget the sheet has ever styled, not the ones alive now.
  for (QWidget* window : QApplication::topLevelWidgets()) repolishWithChildren(window);
}
