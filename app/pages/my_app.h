#pragma once
// The root of the user interface inside the main window: the navigator with the splash as its
// first page, the back action, the lifecycle and connectivity handling.

#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/app_lifecycle.h"

class Navigator;

// What the root asks of the services around it. Start-up wires the real services; tests record.
struct RootHooks {
  std::function<bool()> isOfflineMode = [] { return false; };
  std::function<std::optional<QString>()> syncOwnerUid = [] { return std::nullopt; };
  std::function<void(const QString&)> startSync = [](const QString&) {};
  std::function<void(const QString&)> startRealtime = [](const QString&) {};
  std::function<void()> stopRealtime = [] {};
  std::function<bool()> isLocked = [] { return false; };
  std::function<void()> lockDidEnterBackground = [] {};
  std::function<void()> lockDidResume = [] {};
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

class MyApp : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kConnectivitySyncGap{10};

  explicit MyApp(RootHooks hooks, std::chrono::milliseconds splashPause = std::chrono::seconds(2),
                 QWidget* parent = nullptr);
  ~MyApp() override;

  Navigator& navigator() { return *navigator_; }

  void onConnectivityChanged(const QStringList& kinds);
  void onLifecycleChanged(AppLifecycleState state);
  // Pops the top route unless the lock is up; true when the action was consumed.
  bool handleBack();
  // The English family first, the chosen Urdu families as fallbacks. Restyles the whole
  // application: call it from the event loop, never from inside a notifier.
  void applyFonts();
  // Applies the fonts once, from the event loop; several changes in a burst restyle once.
  void scheduleFonts();

 Q_SIGNALS:
  // After the home page's first paint.
  void homeShown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  RootHooks hooks_;
  Navigator* navigator_;
  std::optional<QDateTime> lastConnectivitySync_;
  bool homeAnnounced_ = false;
  bool fontsPending_ = false;
};
