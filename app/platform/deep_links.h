#pragma once
// "quorvane:" links handed to the program: on its command line, or passed on by a second start.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class DeepLinks : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = "deep links";
  static constexpr const char* kScheme = "quorvane";

  // Keeps every argument that is a "quorvane:" URL and announces each one.
  void deliverArguments(const QStringList& arguments);
  // Links received so far, oldest first.
  const QList<QUrl>& received() const { return received_; }

 Q_SIGNALS:
  void linkReceived(const QUrl& link);

 private:
  QList<QUrl> received_;
};
