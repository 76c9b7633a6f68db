/*
 * Builds a centred column of title, cause text and a button row. Retry only emits retryRequested
 * and leaves the reaction to whoever connected to it, while Quit goes straight to the application
 * and ends its event loop.
 */
#include "pages/startup_error_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StartupErrorPage::StartupErrorPage(const QString& cause, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  layout->setSpacing(12);
  auto* title = new QLabel(tr("Quorvane could not start"));
  title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
  title->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel(cause);
  text->setObjectName(QStringLiteral("cause"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setMaximumWidth(640);

  auto* buttons = new QHBoxLayout;
  auto* retry = new QPushButton(tr("Retry"));
  retry->setObjectName(QStringLiteral("primaryButton"));
  auto* quit = new QPushButton(tr("Quit"));
  buttons->addStretch(1);
  buttons->addWidget(quit);
  buttons->addWidget(retry);
  buttons->addStretch(1);
  connect(retry, &QPushButton::clicked, this, &StartupErrorPage::retryRequested);
  connect(quit, &QPushButton::clicked, qApp, &QApplication::quit);

  // The layout is already installed on this page, so adding the widgets makes the page their
  // parent, and it deletes them with itself.
  layout->addWidget(title);
  layout->addWidget(text, 0, Qt::AlignCenter);
  layout->addLayout(buttons);
}
