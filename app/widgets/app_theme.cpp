#include "widgets/app_theme.h"

#include <QApplication>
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
  // Widgets styled by the application sheet keep the font they were polished with; setting the
  // sheet again polishes every open widget with the new font.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setStyleSheet(app->styleSheet());
  }
}
