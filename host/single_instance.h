#pragma once
// One running program per data folder. A lock file in the folder decides which process is
// first; the first one listens on a local socket named after the folder, and a later start
// hands its arguments over and ends. A lock left by a crashed process is taken over.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& dataFolder);
  ~SingleInstance() override;

  // True when this process is the first and now serves the folder. False when another one
  // does: the arguments were handed to it (or could not be, when it stopped answering).
  bool claim(const QStringList& arguments);
  static QString serverNameFor(const QString& dataFolder);

 Q_SIGNALS:
  // A later start passed its arguments on.
  void argumentsReceived(const QStringList& arguments);

 private:
  void acceptConnection();

  QString folder_;
  QLockFile lock_;
  QLocalServer server_;
};
