#include "platform/keychain_secure_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QDebug>
#include <memory>

namespace {

struct JobDeleter {
  void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
using JobPtr = std::unique_ptr<QKeychain::Job, JobDeleter>;

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<int> KeychainSecureStore::run(QKeychain::Job* job) {
  job->setAutoDelete(false);
  // Never let QtKeychain write secrets to a plain settings file.
  job->setInsecureFallback(false);
  // Watch for the end before starting, in case a backend finishes at once.
  bool finished = false;
  auto watch =
      QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
  job->start();
  if (!finished) co_await qCoro(job, &QKeychain::Job::finished);
  QObject::disconnect(watch);
  co_return static_cast<int>(job->error());
}

void KeychainSecureStore::fallBackToProcessOnly(const QString& reason) {
  if (processOnly_) return;
  processOnly_ = true;
  // The reason comes from the keychain library and holds no secret.
  qWarning().noquote() << "SecureStore: no keychain available (" + reason +
                              "); the sign-in will not be remembered after this run";
  Q_EMIT persistenceUnavailable();
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::get(QString key) {
  if (!processOnly_) {
    JobPtr job(new QKeychain::ReadPasswordJob(service_));
    auto* read = static_cast<QKeychain::ReadPasswordJob*>(job.get());
    read->setKey(key);
    const int error = co_await run(read);
    if (error == QKeychain::NoError) co_return read->textData();
    if (error == QKeychain::EntryNotFound) co_return std::nullopt;
    fallBackToProcessOnly(read->errorString());
  }
  auto it = processValues_.constFind(key);
  if (it == processValues_.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<> KeychainSecureStore::set(QString key, QString value) {
  if (!processOnly_) {
    JobPtr job(new QKeychain::WritePasswordJob(service_));
    auto* write = static_cast<QKeychain::WritePasswordJob*>(job.get());
    write->setKey(key);
    write->setTextData(value);
    const int error = co_await run(write);
    if (error == QKeychain::NoError) co_return;
    fallBackToProcessOnly(write->errorString());
  }
  processValues_.insert(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
  processValues_.remove(key);
  if (processOnly_) co_return;
  JobPtr job(new QKeychain::DeletePasswordJob(service_));
  job->setKey(key);
  const int error = co_await run(job.get());
  if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return;
  // Unlike a failed read or write, a failed delete cannot fall back to this process: the
  // secret would stay in the keychain and come back at the next start. The caller reports it,
  // and a retry asks the keychain again.
  throw SecureStoreError(QStringLiteral("Could not remove \"%1\" from the system keychain: %2")
                             .arg(key, job->errorString()));
}
