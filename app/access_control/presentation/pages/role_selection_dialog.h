#pragma once
// "Select Role": the roles that may be handed out, each with its description and a shield on
// system roles. Completes with the chosen role, or none for "CANCEL".

#include <qcoro/qcorotask.h>
#include <QList>
#include <QWidget>
#include <optional>

#include "models/role.h"

QCoro::Task<std::optional<Role>> chooseRole(QWidget* context, QList<Role> roles);
