/*
 * Centres a translated note in a body widget, then hands the body and the title to
 * PageScaffold::wrap for the page's frame.
 */
#include "pages/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "widgets/page_scaffold.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  auto* note = new QLabel(tr("This screen is not available in this version."));
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  PageScaffold::wrap(this, title, body);
}
