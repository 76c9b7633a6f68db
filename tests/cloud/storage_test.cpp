// Object storage: uploads only below the caller's own folder, public reads, listing, removal and
// the refusal of names that could leave their folder.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

TEST(Storage, OwnerFolderUploadListReadAndRemove) {
  const Owner owner = Backend::newOwner("store");
  const QString path = "/storage/v1/object/stamps/" + owner.uid + "/stamps/stamp.png";
  ASSERT_EQ(
      Backend::request("POST", path, "PNGDATA", owner.accessToken, {{"Content-Type", "image/png"}})
          .status,
      200);
  // Without x-upsert a second upload is a conflict; with it, a replacement.
  EXPECT_EQ(Backend::request("POST", path, "OTHER", owner.accessToken).status, 409);
  EXPECT_EQ(
      Backend::request("POST", path, "NEWDATA", owner.accessToken, {{"x-upsert", "true"}}).status,
      200);

  const Response pub = Backend::request(
      "GET", "/storage/v1/object/public/stamps/" + owner.uid + "/stamps/stamp.png");
  EXPECT_EQ(pub.status, 200);
  EXPECT_EQ(pub.body, "NEWDATA");

  ASSERT_EQ(Backend::request("POST", "/storage/v1/object/stamps/" + owner.uid + "/a.png", "A",
                             owner.accessToken)
                .status,
            200);
  const Response listed = Backend::request(
      "POST", "/storage/v1/object/list/stamps",
      QJsonDocument(QJsonObject{{"prefix", owner.uid},
                                {"limit", 100},
                                {"offset", 0},
                                {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}})
          .toJson(),
      owner.accessToken);
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.array().size(), 2);
  EXPECT_EQ(listed.array().at(0).toObject().value("name").toString(), "a.png");
  EXPECT_EQ(listed.array().at(1).toObject().value("name").toString(), "stamps");

  // Removing the folder prefix removes what lies below it.
  const Response removed = Backend::request(
      "DELETE", "/storage/v1/object/stamps",
      QJsonDocument(QJsonObject{{"prefixes", QJsonArray{QString(owner.uid + "/stamps"),
                                                        QString(owner.uid + "/a.png")}}})
          .toJson(),
      owner.accessToken);
  ASSERT_EQ(removed.status, 200);
  EXPECT_EQ(removed.array().size(), 2);
  EXPECT_EQ(
      Backend::request("GET", "/storage/v1/object/public/stamps/" + owner.uid + "/stamps/stamp.png")
          .status,
      404);
}

TEST(Storage, RefusesForeignFoldersAndUnsafeNames) {
  const Owner a = Backend::newOwner("store-a");
  const Owner b = Backend::newOwner("store-b");
  ASSERT_EQ(
      Backend::request("POST", "/storage/v1/object/stamps/" + a.uid + "/s.png", "A", a.accessToken)
          .status,
      200);
  EXPECT_EQ(Backend::request("POST", "/storage/v1/object/stamps/" + a.uid + "/s.png", "B",
                             b.accessToken, {{"x-upsert", "true"}})
                .status,
            403);
  EXPECT_EQ(Backend::request("DELETE", "/storage/v1/object/stamps",
                             QJsonDocument(QJsonObject{{"prefixes", QJsonArray{a.uid}}}).toJson(),
                             b.accessToken)
                .status,
            403);
  EXPECT_EQ(Backend::request("POST", "/storage/v1/object/list/stamps",
                             QJsonDocument(QJsonObject{{"prefix", a.uid}}).toJson(), b.accessToken)
                .status,
            403);
  EXPECT_EQ(Backend::request("POST", "/storage/v1/object/stamps/" + a.uid + "/s.png", "X").status,
            401);

  const QStringList unsafe = {b.uid + "/../" + a.uid + "/s.png", b.uid + "/%2e%2e/x.png",
                              b.uid + "/a%5Cb.png", b.uid + "/a%01b.png"};
  for (const QString& name : unsafe) {
    SCOPED_TRACE(name.toStdString());
    const int status =
        Backend::request("POST", "/storage/v1/object/stamps/" + name, "X", b.accessToken).status;
    EXPECT_TRUE(status == 400 || status == 403) << status;
  }
  EXPECT_EQ(Backend::request("GET", "/storage/v1/object/public/stamps/" + a.uid + "/s.png").body,
            "A");
}

TEST(Storage, ADisabledOwnerReachesNothingWithItsUnexpiredToken) {
  const Owner owner = Backend::newOwner("store-off");
  const QString path = "/storage/v1/object/stamps/" + owner.uid + "/s.png";
  ASSERT_EQ(Backend::request("POST", path, "A", owner.accessToken).status, 200);
  ASSERT_EQ(Backend::operatorCommand({"user", "disable", "--email", owner.email}), 0);

  EXPECT_EQ(Backend::request("PUT", path, "B", owner.accessToken).status, 401);
  EXPECT_EQ(Backend::request("POST", "/storage/v1/object/list/stamps",
                             QJsonDocument(QJsonObject{{"prefix", owner.uid}}).toJson(),
                             owner.accessToken)
                .status,
            401);
  EXPECT_EQ(Backend::request("DELETE", path, {}, owner.accessToken).status, 401);
  EXPECT_EQ(
      Backend::request("GET", "/storage/v1/object/public/stamps/" + owner.uid + "/s.png").body,
      "A");
}
