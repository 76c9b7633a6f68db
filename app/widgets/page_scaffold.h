#pragma once
// A page with an app bar (title, optional back button and actions) above its body.

#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace PageScaffold {
// Lays out `page` as the bar and `body`; returns the bar's action row for extra buttons.
QHBoxLayout* wrap(QWidget* page, const QString& title, QWidget* body);
}  // namespace PageScaffold
