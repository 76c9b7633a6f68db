#pragma once
// How a role reads wherever a person sees it (the credentials list, the user list, the code
// generator): one spelling on every screen.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "models/role.h"

// A role made for one credential by the generator's words for it ("Retail", "Custom (n access)",
// "Custom Role (QR)" while its module count is unknown); a built-in role capitalised ("Manager");
// any other role as it was typed.
QString roleDisplayName(const Role& role, std::optional<int> customModuleCount);

// The display name of the role with that id among `roles`, "Unknown" when none has it.
// `customModuleCounts` holds the module count of each per-credential role by role id.
QString roleDisplayNameOf(const QString& roleId, const QList<Role>& roles,
                          const QHash<QString, int>& customModuleCounts = {});
