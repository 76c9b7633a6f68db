#pragma once
// The stand-in for screens that are not built yet: a titled page saying so.

#include <QWidget>

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};
