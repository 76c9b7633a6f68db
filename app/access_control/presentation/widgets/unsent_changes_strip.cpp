/*
 * Builds a banner of a wrapped message and a flat button that is shown only while at least one
 * left change is counted. refresh() sets text and visibility together, so the constructor and the
 * button's handler, once its dialog has closed, both end with it.
 */
#include "access_control/presentation/widgets/unsent_changes_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "access_control/presentation/widgets/unsent_changes_dialog.h"
#include "core/detached.h"
#include "state/unsent_change_pages.h"
#include "viewmodels/access_notice_texts.h"

UnsentChangesStrip::UnsentChangesStrip(QWidget* parent)
    : QWidget(parent), message_(new QLabel), view_(new QPushButton(tr("View"))) {
  setObjectName(QStringLiteral("unsentChangesStrip"));
  // A QWidget subclass paints the background from its style sheet only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#unsentChangesStrip { background: #FFF3E0; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 8, 8);
  message_->setObjectName(QStringLiteral("unsentChangesMessage"));
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: #E65100; font-size: 12px;"));
  view_->setObjectName(QStringLiteral("viewUnsentButton"));
  view_->setFlat(true);
  view_->setCursor(Qt::PointingHandCursor);
  row->addWidget(message_, 1);
  row->addWidget(view_);
  connect(view_, &QPushButton::clicked, this, [this] {
    // The strip is passed as an argument because the coroutine frame keeps arguments but not
    // lambda captures. It may be destroyed while the dialog is open, hence the QPointer and the
    // check before refresh().
    detached([](QPointer<UnsentChangesStrip> self) -> QCoro::Task<> {
      // The person here may discard what an ended sign-in left, or what the shop refused.
      co_await UnsentChangesDialog::show(
          self, UnsentChangesDialog::entriesOf(UnsentChangePages::leftByOthers()), true);
      if (self) self->refresh();
    }(this));
  });
  refresh();
}

void UnsentChangesStrip::refresh() {
  qsizetype count = 0;
  try {
    count = UnsentChanges::countLeftByOthers();
  } catch (const std::exception&) {
    // A store that cannot be read shows nothing; the next refresh tries again.
  }
  message_->setText(AccessNoticeTexts::leftByEarlierUsers(count));
  setVisible(count > 0);
}

// isHidden() looks at the strip's own flag, so the text is returned even while a parent is not
// shown.
QString UnsentChangesStrip::message() const { return isHidden() ? QString() : message_->text(); }
