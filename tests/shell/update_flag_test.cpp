#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "services/app_update_service.h"

namespace {

class UpdateFlag : public ::testing::Test {
 protected:
  QString path(const char* name) const {
    return dir_.path() + QLatin1Char('/') + QLatin1String(name);
  }
  void write(const char* name, const QByteArray& content) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  UpdateCheck check() { return AppUpdateService::instance().checkUpdateFlag(dir_.path()); }
  bool exists(const char* name) const { return QFile::exists(path(name)); }

  QTemporaryDir dir_;
  static constexpr const char* kFlag = AppUpdateService::kFlagFileName;
  static constexpr const char* kLog = AppUpdateService::kErrorLogName;
};

TEST_F(UpdateFlag, NoFlagLeavesAnErrorLogAlone) {
  write(kLog, "boom");
  const UpdateCheck result = check();
  EXPECT_FALSE(result.updatedTo);
  EXPECT_FALSE(result.reportedError);
  EXPECT_TRUE(exists(kLog));
}

TEST_F(UpdateFlag, ValidFlagGivesTheVersionAndIsDeleted) {
  write(kFlag, R"({"updated_to": "1.2.0", "other": 3})");
  const UpdateCheck result = check();
  EXPECT_EQ(result.updatedTo, QStringLiteral("1.2.0"));
  EXPECT_FALSE(result.reportedError);
  EXPECT_FALSE(exists(kFlag));
}

TEST_F(UpdateFlag, ErrorLogWithContentMarksTheUpdateAsFailedAndBothFilesGo) {
  write(kFlag, R"({"updated_to": "1.2.0"})");
  write(kLog, "installer: disk full");
  const UpdateCheck result = check();
  EXPECT_EQ(result.updatedTo, QStringLiteral("1.2.0"));
  EXPECT_TRUE(result.reportedError);
  EXPECT_FALSE(exists(kFlag));
  EXPECT_FALSE(exists(kLog));
}

TEST_F(UpdateFlag, EmptyErrorLogIsDeletedWithoutMarkingAFailure) {
  write(kFlag, R"({"updated_to": "1.2.0"})");
  write(kLog, "  \n");
  EXPECT_FALSE(check().reportedError);
  EXPECT_FALSE(exists(kLog));
}

TEST_F(UpdateFlag, BadFlagsGiveNothing) {
  struct Case {
    QByteArray content;
    bool staysOnDisk;
  };
  const Case cases[] = {
      {"not json {", true},                // unreadable: kept for a later look
      {"[1, 2]", true},                    // JSON but not an object
      {R"({"updated_to": 12})", false},    // not text: already deleted
      {R"({"updated_to": null})", false},  // null: nothing to show
  };
  for (const Case& c : cases) {
    write(kFlag, c.content);
    write(kLog, "left by the updater");
    const UpdateCheck result = check();
    EXPECT_FALSE(result.updatedTo) << c.content.constData();
    EXPECT_FALSE(result.reportedError) << c.content.constData();
    EXPECT_EQ(exists(kFlag), c.staysOnDisk) << c.content.constData();
    QFile::remove(path(kFlag));
    QFile::remove(path(kLog));
  }
}

}  // namespace
