#pragma once
// Outcome messages of the staff screens: success in green or the default colour, failures in
// red as "Error: " and the error's own message.

#include <QColor>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>

void showStaffMessage(QWidget* context, const QString& text,
                      std::optional<QColor> background = std::nullopt);
void showStaffError(QWidget* context, const std::exception& error);
