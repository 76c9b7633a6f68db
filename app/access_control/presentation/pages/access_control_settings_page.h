#pragma once
// The entry screen of access control: four cards that lead to user management, the login-code
// generator, the active credentials and the devices, and a card that explains the model.

#include <QStringList>
#include <QWidget>

class AccessControlSettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit AccessControlSettingsPage(QWidget* parent = nullptr);

  // The page keys the four cards open, in card order.
  static const QStringList& targetKeys();
};
