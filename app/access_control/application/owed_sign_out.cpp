/*
 * Keeps unsent cloud calls as one JSON array in the secure store and resends them until they are
 * answered. keep appends a call and starts the timer, whose ticks run sendOwed; that rewrites the
 * array with what is left and stops the timer once it is empty.
 */
#include "access_control/application/owed_sign_out.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

namespace OwedSignOut {

namespace {

const QString kKey = QStringLiteral("owed_sign_out_v1");
constexpr int kRetryMs = 30 * 1000;

QCoro::Task<QJsonArray> loadOwed() {
  const std::optional<QString> text =
      co_await LocalStorageService::instance().loadSecureSetting(kKey);
  if (!text) co_return QJsonArray();
  // Text that does not parse gives an empty array, the same as nothing stored.
  co_return QJsonDocument::fromJson(text->toUtf8()).array();
}

QCoro::Task<> saveOwed(QJsonArray calls) {
  LocalStorageService& store = LocalStorageService::instance();
  if (calls.isEmpty()) {
    co_await store.removeSecureSetting(kKey);
    co_return;
  }
  co_await store.saveSecureSetting(
      kKey, QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact)));
}

QTimer& retryTimer() {
  static QTimer* timer = [] {
    auto* made = new QTimer;
    made->setInterval(kRetryMs);
    QObject::connect(made, &QTimer::timeout, [] { sendOwedSoon(); });
    return made;
  }();
  return *timer;
}

// One send at a time, so that a call is never sent twice at once nor dropped by a slower save.
bool& sending() {
  static bool flag = false;
  return flag;
}

QCoro::Task<> runDetached() {
  try {
    co_await sendOwed();
  } catch (const std::exception& error) {
    qWarning() << "Sending what a sign-out still owes failed:" << error.what();
  }
}

}  // namespace

QCoro::Task<> keep(QString procedure, QJsonObject args) {
  QJsonArray calls = co_await loadOwed();
  // New calls must go at the end: sendOwed finds those added during a send by their position.
  calls.append(QJsonObject{{"procedure", procedure}, {"args", args}});
  co_await saveOwed(calls);
  retryTimer().start();
}

QCoro::Task<int> sendOwed() {
  // -1 means that nothing was tried, which differs from 0, nothing left owed.
  if (sending() || !CloudService::isInitialized()) co_return -1;
  // The destructor lowers the flag on every way out, including an exception from the store;
  // otherwise no later send could start.
  struct Sending {
    Sending() { sending() = true; }
    ~Sending() { sending() = false; }
  } guard;
  const QJsonArray calls = co_await loadOwed();
  QJsonArray stillOwed;
  for (const QJsonValue& entry : calls) {
    const QJsonObject call = entry.toObject();
    try {
      const QJsonValue reply = co_await CloudService::instance().callProcedure(
          call.value(QLatin1String("procedure")).toString(),
          call.value(QLatin1String("args")).toObject());
      // A refusal is still an answer, so the call is dropped; only an exception keeps it.
      if (!CloudService::isOkReply(reply)) qInfo() << "The cloud kept nothing for an owed call.";
    } catch (const std::exception&) {
      // Still out of reach: kept for the next try.
      stillOwed.append(call);
    }
  }
  // Calls kept while these were sent stay owed too.
  const QJsonArray now = co_await loadOwed();
  // If 3 calls were loaded and 2 more were kept meanwhile, now holds 5, and entries 3 and 4 are
  // carried over unsent.
  for (qsizetype i = calls.size(); i < now.size(); ++i) stillOwed.append(now.at(i));
  co_await saveOwed(stillOwed);
  if (stillOwed.isEmpty()) {
    retryTimer().stop();
  } else {
    retryTimer().start();
  }
  co_return static_cast<int>(stillOwed.size());
}

void sendOwedSoon() { runDetached(); }

}  // namespace OwedSignOut
