#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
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

TEST(AppLogFile, IsOwnerOnlyRedactedAndRotatesKeepingThreeOldFiles) {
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
  log.write(QStringLiteral("marker of the second file"));
  for (int i = 0; i < 4200; ++i) log.write(filler);  // four more rotations
  for (const char* kept : {".1", ".2", ".3"}) {
    EXPECT_TRUE(QFile::exists(path + QLatin1String(kept))) << kept;
  }
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".4")));
  EXPECT_LT(QFileInfo(path).size(), AppLog::kRotateBytes);
  EXPECT_EQ(QFile::permissions(path) & QFileDevice::ReadOther, QFileDevice::Permissions());
  log.close();
}

// Qt's own messages reach the file with their time, level and category, secrets masked.
TEST(AppLogFile, QtMessagesOfEveryCategoryReachTheFileWithTimeLevelAndCategory) {
  const QDateTime at(QDate(2026, 3, 1), QTime(9, 0, 5, 120));
  EXPECT_EQ(AppLog::formatMessage(QtWarningMsg, "quorvane.sync", QStringLiteral("SYNC FAILED"), at),
            QStringLiteral("2026-03-01T09:00:05.120 WARNING quorvane.sync: SYNC FAILED"));
  EXPECT_EQ(AppLog::formatMessage(QtCriticalMsg, "default", QStringLiteral("boom"), at),
            QStringLiteral("2026-03-01T09:00:05.120 ERROR: boom"));

  QTemporaryDir dir;
  AppLog& log = AppLog::instance();
  log.openIn(dir.path());
  AppLog::installMessageHandler();
  qWarning("realtime: reconnect in 2 s");
  QLoggingCategory category("quorvane.test");
  qCInfo(category) << "refresh with Bearer abc.def-ghi";
  qInstallMessageHandler(nullptr);
  QFile file(log.path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString content = QString::fromUtf8(file.readAll());
  log.close();
  EXPECT_TRUE(content.contains(QRegularExpression(
      QStringLiteral(R"(\d{4}-\d\d-\d\dT[\d:.]+ WARNING: realtime: reconnect in 2 s)"))))
      << content.toStdString();
  EXPECT_TRUE(
      content.contains(QStringLiteral("INFO quorvane.test: refresh with Bearer [redacted]")))
      << content.toStdString();
  EXPECT_FALSE(content.contains(QStringLiteral("abc.def-ghi")));
}

}  // namespace
