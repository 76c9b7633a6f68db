/*
 * Builds a small icon, label and bar, and redraws them from the optional fraction that the
 * download service reports. The service's change callback and the constructor go through the same
 * update method, so the first state is set the same way as later ones.
 */
#include "widgets/font_download_progress_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "ports/screen_font_download.h"
#include "widgets/app_icons.h"

namespace {
// Finer than the whole percent in the label, so the bar can move between two percent values.
constexpr int kSteps = 1000;
}

FontDownloadProgressBar::FontDownloadProgressBar(ScreenFontDownload& service, QWidget* parent)
    : QWidget(parent), text_(new QLabel(this)), bar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("fontDownloadProgressBar"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#fontDownloadProgressBar { background: %1; }")
                    .arg(palette().color(QPalette::AlternateBase).name()));
  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcons::themed(QStringLiteral("folder-download")).pixmap(16, 16));
  QFont small = text_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  text_->setFont(small);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(icon);
  row->addWidget(text_, 1);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(5);
  bar_->setStyleSheet(
      QStringLiteral("QProgressBar { border: none; border-radius: 2px; }"
                     "QProgressBar::chunk { border-radius: 2px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(6);
  column->addLayout(row);
  column->addWidget(bar_);
  // The widget is registered together with the callback, which captures it.
  service.whenProgressChanged(this, [this](std::optional<double> value) { showProgress(value); });
  // Applies the current progress at once, so a banner built in the middle of a download does not
  // wait for the next change.
  showProgress(service.progress());
}

QString FontDownloadProgressBar::text() const { return text_->text(); }

void FontDownloadProgressBar::showProgress(std::optional<double> value) {
  // Without a value the banner hides and keeps its last text and bar state.
  setVisible(value.has_value());
  if (!value) return;
  // The value is a fraction: 0.426 gives "43%" here and step 426 on the bar.
  text_->setText(QStringLiteral("Font downloading… %1%").arg(std::lround(*value * 100)));
  if (*value <= 0) {
    bar_->setRange(0, 0);  // runs without an end until the first bytes arrive
  } else {
    // The range is restored before the value is set, because the busy state left it at 0 to 0.
    bar_->setRange(0, kSteps);
    bar_->setValue(int(std::lround(*value * kSteps)));
  }
}
