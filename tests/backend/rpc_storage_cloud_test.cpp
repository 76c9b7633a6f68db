// Procedure calls and object storage against the real gateway.
#include <gtest/gtest.h>

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_errors.h"

namespace {

// Calls procedures and stores objects through a signed-in owner's client, then checks the effect
// by a second route: a table read for the procedure, a plain HTTP download for the uploads. The
// download helper goes around the backend client, so it shows what a public address really serves.
// It takes the address by value because a coroutine may outlive the caller's temporary, and it
// gives empty bytes on a network error, which makes the comparison fail.
QCoro::Task<QByteArray> download(QUrl url) {
  QNetworkAccessManager network;
  // Declared after the manager, so the reply is deleted first.
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
  co_await qCoro(reply.get()).waitForFinished();
  co_return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

TEST(BackendRpcCloud, AProcedureAnswersItsValue) {
  OwnerSession owner;
  const QJsonValue answer =
      runTask(owner.client->rpc("mark_owner_reset", {{"p_owner_uid", owner.uid}}));
  ASSERT_TRUE(answer.isObject());
  EXPECT_TRUE(answer["ok"].toBool());
  const auto at = DateTime::parse(answer["last_reset_at"].toString());
  ASSERT_TRUE(at);
  // The marker is readable back as a row of the owner.
  const auto meta = runTask(owner.client->from("user_meta")
                                .select("last_reset_at")
                                .eq("owner_uid", owner.uid)
                                .maybeSingle());
  ASSERT_TRUE(meta);
  // Compares parsed times, not texts, so a different spelling of the same moment still matches.
  EXPECT_EQ(DateTime::parse(meta->value("last_reset_at").toString()), at);
}

TEST(BackendRpcCloud, RefusalsAndUnknownProceduresAreTold) {
  // Without a session the procedure refuses in its answer, not with an error.
  InMemorySecureStore store;
  BackendClient anonymous(CloudBackend::get().config(), store);
  const QJsonValue refused =
      runTask(anonymous.rpc("mark_owner_reset", {{"p_owner_uid", "someone"}}));
  ASSERT_TRUE(refused.isObject());
  EXPECT_FALSE(refused["ok"].toBool());
  EXPECT_FALSE(refused["reason"].toString().isEmpty());

  OwnerSession owner;
  try {
    runTask(owner.client->rpc("no_such_procedure", {}));
    // Reached only when the call did not throw.
    ADD_FAILURE() << "an unknown procedure answered";
  } catch (const DatabaseError& error) {
    EXPECT_FALSE(error.code().isEmpty());
    EXPECT_GE(error.httpStatus(), 400);
  }
}

TEST(BackendStorageCloud, UploadListDownloadAndRemove) {
  OwnerSession owner;
  StorageBucket stamps = owner.client->storage("stamps");
  const QString folder = owner.uid + "/stamps";
  // The explicit length of 8 takes the signature bytes as they are; with the filler the object has
  // 208 bytes and cannot be mistaken for "other".
  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x');

  runTask(stamps.upload(folder + "/b.png", png, "image/png"));
  // The space in the name tests the escaping of paths, in the upload here and in the public
  // address below.
  runTask(stamps.upload(folder + "/a name.png", png, "image/png"));
  // An existing name is replaced only on request.
  EXPECT_THROW(runTask(stamps.upload(folder + "/b.png", "other", "image/png")), StorageApiError);
  runTask(stamps.upload(folder + "/b.png", "other", "image/png", true));

  QStringList names;
  for (const StorageObject& entry : runTask(stamps.list(folder))) names << entry.name;
  // Names come without their folder and sorted, although b.png was uploaded first.
  EXPECT_EQ(names, (QStringList{"a name.png", "b.png"}));
  // The owner's own folder lists its sub-folder.
  QStringList top;
  for (const StorageObject& entry : runTask(stamps.list(owner.uid))) top << entry.name;
  EXPECT_EQ(top, QStringList{"stamps"});

  EXPECT_EQ(runTask(download(stamps.publicUrl(folder + "/a name.png"))), png);
  EXPECT_EQ(runTask(download(stamps.publicUrl(folder + "/b.png"))), QByteArray("other"));

  runTask(stamps.remove({folder + "/a name.png", folder + "/b.png"}));
  EXPECT_TRUE(runTask(stamps.list(folder)).isEmpty());
}

TEST(BackendStorageCloud, AnotherOwnersFolderIsRefused) {
  OwnerSession owner;
  OwnerSession other;
  // The bucket is the one the owner may write to in the test above; only the folder belongs to
  // someone else.
  EXPECT_THROW(
      runTask(owner.client->storage("stamps").upload(other.uid + "/x.png", "x", "image/png")),
      StorageApiError);
}

}  // namespace
