#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/app_log.h"
#include "core/log_redaction.h"

namespace {

TEST(LogRedaction, MasksEverySecretShape) {
  const QString jwt = QStringLiteral(
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_"
      "XgL0n3I9PlFUP0THsR8U");
  const QString hex64 = QString(64, QLatin1Char('a'));
  const struct {
    QString input;
    QString secret;
  } cases[] = {
      {QStringLiteral("token ") + jwt + QStringLiteral(" expired"), jwt},
      {QStringLiteral("Authorization: Bearer abc.def-ghi"), QStringLiteral("abc.def-ghi")},
      {QStringLiteral("session ") + hex64 + QStringLiteral(" revoked"), hex64},
      {QStringLiteral("login with QU-ABCD-EF12-3456 failed"), QStringLiteral("QU-ABCD-EF12-3456")},
      {QStringLiteral("sign-in {\"email\":\"a@b.c\",\"password\":\"hunter22\"}"),
       QStringLiteral("hunter22")},
      {QStringLiteral("Password=s3cr3t!"), QStringLiteral("s3cr3t!")},
  };
  for (const auto& c : cases) {
    const QString redacted = redactSecrets(c.input);
    EXPECT_FALSE(redacted.contains(c.secret)) << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(QStringLiteral("[redacted]"))) << redacted.toStdString();
  }
}

TEST(LogRedaction, LeavesOrdinaryTextAlone) {
  const QString text = QStringLiteral("step 4 local database took 12 ms; sale 1234 saved");
  EXPECT_EQ(redactSecrets(text), text);
  // "password" masks only its own line.
  EXPECT_EQ(redactSecrets(QStringLiteral("password: x\nnext line")),
            QStringLiteral("password [redacted]\nnext line"));
}

TEST(AppLogFile, IsOwnerOnlyRedactedAndRotatesKeepingOneOldFile) {
  QTemporaryDir dir;
  AppLog& log = AppLog::instance();
  log.openIn(dir.path());
  const QString path = log.path();
  ASSERT_FALSE(path.isEmpty());
  log.write(QStringLiteral("Bearer top-secret-token"));
  EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                        QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_FALSE(content.contains("top-secret-token"));
    EXPECT_TRUE(content.contains("Bearer [redacted]"));
  }
  const QString filler(1000, QLatin1Char('x'));
  for (int i = 0; i < 1200; ++i) log.write(filler);  // about 1.2 MB: one rotation
  EXPECT_TRUE(QFile::exists(path + QStringLiteral(".1")));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".2")));
  EXPECT_LT(QFileInfo(path).size(), AppLog::kRotateBytes);
  EXPECT_EQ(QFile::permissions(path) & QFileDevice::ReadOther, QFileDevice::Permissions());
  log.close();
}

}  // namespace
