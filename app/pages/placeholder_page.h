#pragma once
// Stand-ins for screens that are not built yet: a titled page saying so, and a home page that
// shows the update note and opens the other screens' placeholders.

#include <QWidget>

struct HomeArguments;

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

class PlaceholderHomePage : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderHomePage(const HomeArguments& arguments, QWidget* parent = nullptr);
};
