#pragma once
// The strip on the home dashboard while this device keeps changes that an earlier sign-in made
// and never sent: it says how many and opens the list. Nothing shows otherwise.

#include <QWidget>

class QLabel;
class QPushButton;

class UnsentChangesStrip : public QWidget {
  Q_OBJECT

 public:
  explicit UnsentChangesStrip(QWidget* parent = nullptr);

  // Counts the kept rows of the bound business again.
  void refresh();
  QString message() const;

 private:
  QLabel* message_;
  QPushButton* view_;
};
