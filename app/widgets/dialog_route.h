#pragma once
// Shows a dialog card as a route of the window's navigator and waits for its result. The card
// closes itself with Navigator::popRouteOf(card, result); the back action closes it with none.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariant>
#include <QWidget>

QCoro::Task<QVariant> showDialogRoute(QWidget* context, QWidget* card);

// Closes the route that shows `card` with a result.
void closeDialogRoute(QWidget* card, const QVariant& result = {});

namespace DialogCard {
// A white card `width` wide with a title; the caller fills the returned layout.
class QVBoxLayout* build(QWidget* card, const QString& title, int width = 420);
}  // namespace DialogCard
