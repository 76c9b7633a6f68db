// Object storage: uploads only below the caller's own folder, public reads, listing, removal and
// the refusal of names that could leave their folder.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

TEST(Storage, OwnerFolderUploadListReadAndRemove) {
  const Owner owner = Backend::newOwner("store");
  const QString path = "/api/storage/stamps/" + owner.uid + "/stamps/stamp.png";
  // Everything below works on this object, so a failed upload ends the test here.
  ASSERT_EQ(
      Backend::request("POST", path, "PNGDATA", owner.accessToken, {{"Content-Type", "image/png"}})
          .status,
      200);
  // POST stores only a new object; PUT replaces.
  EXPECT_EQ(Backend::request("POST", path, "OTHER", owner.accessToken).status, 409);
  EXPECT_EQ(Backend::request("PUT", path, "NEWDATA", owner.accessToken).status, 200);

  // The bucket is public: reading needs no owner token.
  const Response pub = Backend::request("GET", path);
  EXPECT_EQ(pub.status, 200);
  EXPECT_EQ(pub.body, "NEWDATA");

  // This second object sits directly in the owner's folder, beside the stamps subfolder, so the
  // listing has both a file and a folder to report.
  ASSERT_EQ(Backend::request("POST", "/api/storage/stamps/" + owner.uid + "/a.png", "A",
                             owner.accessToken)
                .status,
            200);
  const Response listed =
      Backend::request("GET", "/api/storage/stamps?prefix=" + owner.uid + "&limit=100&offset=0", {},
                       owner.accessToken);
  ASSERT_EQ(listed.status, 200);
  // The listing goes one level deep and gives names relative to the prefix: stamps/stamp.png shows
  // up only as the folder entry "stamps", after "a.png".
  ASSERT_EQ(listed.array().size(), 2);
  EXPECT_EQ(listed.array().at(0).toObject().value("name").toString(), "a.png");
  EXPECT_EQ(listed.array().at(1).toObject().value("name").toString(), "stamps");
  EXPECT_TRUE(listed.array().at(1).toObject().value("folder").toBool());

  // Removing a folder removes what lies below it.
  const Response removed = Backend::request(
      "DELETE", "/api/storage/stamps",
      QJsonDocument(QJsonObject{{"paths", QJsonArray{QString(owner.uid + "/stamps"),
                                                     QString(owner.uid + "/a.png")}}})
          .toJson(),
      owner.accessToken);
  ASSERT_EQ(removed.status, 200);
  // One object lay below the folder path and the other path named a.png itself, which gives two
  // removed entries.
  EXPECT_EQ(removed.array().size(), 2);
  EXPECT_EQ(Backend::request("GET", path).status, 404);
}

TEST(Storage, RefusesForeignFoldersAndUnsafeNames) {
  const Owner a = Backend::newOwner("store-a");
  const Owner b = Backend::newOwner("store-b");
  ASSERT_EQ(Backend::request("POST", "/api/storage/stamps/" + a.uid + "/s.png", "A", a.accessToken)
                .status,
            200);
  EXPECT_EQ(
      Backend::request("PUT", "/api/storage/stamps/" + a.uid + "/s.png", "B", b.accessToken).status,
      403);
  // The path here is A's whole folder rather than one object, so the refusal has to cover the
  // folder root too.
  EXPECT_EQ(Backend::request("DELETE", "/api/storage/stamps",
                             QJsonDocument(QJsonObject{{"paths", QJsonArray{a.uid}}}).toJson(),
                             b.accessToken)
                .status,
            403);
  EXPECT_EQ(Backend::request("DELETE", "/api/storage/stamps/" + a.uid + "/s.png", {}, b.accessToken)
                .status,
            403);
  EXPECT_EQ(
      Backend::request("GET", "/api/storage/stamps?prefix=" + a.uid, {}, b.accessToken).status,
      403);
  // Without a token the answer is 401; B's valid token on A's folder gets 403 above.
  EXPECT_EQ(Backend::request("POST", "/api/storage/stamps/" + a.uid + "/s.png", "X").status, 401);

  // Each name starts with B's own folder, so comparing the first segment with the caller is not
  // enough. They try a plain climb into A's folder, percent-encoded dots, an encoded backslash and
  // an encoded control character.
  const QStringList unsafe = {b.uid + "/../" + a.uid + "/s.png", b.uid + "/%2e%2e/x.png",
                              b.uid + "/a%5Cb.png", b.uid + "/a%01b.png"};
  for (const QString& name : unsafe) {
    SCOPED_TRACE(name.toStdString());
    const int status =
        Backend::request("POST", "/api/storage/stamps/" + name, "X", b.accessToken).status;
    // Either status counts as a refusal: the name may be rejected as malformed or as pointing into
    // a foreign folder.
    EXPECT_TRUE(status == 400 || status == 403) << status;
  }
  // The body is still "A", so neither B's PUT and deletes nor the climbing upload of "X" reached
  // the object.
  EXPECT_EQ(Backend::request("GET", "/api/storage/stamps/" + a.uid + "/s.png").body, "A");
}

TEST(Storage, ADisabledOwnerReachesNothingWithItsUnexpiredToken) {
  const Owner owner = Backend::newOwner("store-off");
  const QString path = "/api/storage/stamps/" + owner.uid + "/s.png";
  ASSERT_EQ(Backend::request("POST", path, "A", owner.accessToken).status, 200);
  // The token was issued before this command, so the 401 answers below come from the account's
  // state and not from the token's age.
  ASSERT_EQ(Backend::operatorCommand({"user", "disable", "--email", owner.email}), 0);

  EXPECT_EQ(Backend::request("PUT", path, "B", owner.accessToken).status, 401);
  EXPECT_EQ(
      Backend::request("GET", "/api/storage/stamps?prefix=" + owner.uid, {}, owner.accessToken)
          .status,
      401);
  EXPECT_EQ(Backend::request("DELETE", path, {}, owner.accessToken).status, 401);
  // Public reading goes on after the owner is disabled, and the body "A" shows that the refused
  // PUT and DELETE changed nothing.
  EXPECT_EQ(Backend::request("GET", "/api/storage/stamps/" + owner.uid + "/s.png").body, "A");
}
