#pragma once
// A page with an app bar (title, optional back button and actions) above its body. The title is
// an `ElidedLabel` named "appBarTitle"; a page that changes it sets its full text.

#include <QString>
#include <QWidget>

class ElidedLabel;

class QHBoxLayout;

namespace PageScaffold {
// Lays out `page` as the bar and `body`; returns the bar's action row for extra buttons.
QHBoxLayout* wrap(QWidget* page, const QString& title, QWidget* body);
// The bar's title of a page that `wrap` laid out.
ElidedLabel* title(QWidget* page);
}  // namespace PageScaffold
