#pragma once
// The one "Log Out" confirmation of the program, shared by the home page and the settings page.
// Its text follows the session: an offline guest keeps the local data, a cloud account its
// synced data.

#include <qcoro/qcorotask.h>
#include <QString>

class QWidget;

namespace LogoutDialog {

// Shows the dialog over `context` as the route "logout_dialog"; true when the user confirms.
QCoro::Task<bool> ask(QWidget* context, QString objectName);

}  // namespace LogoutDialog
