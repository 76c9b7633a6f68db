/*
 * Checks the JPEG that ShareService writes for a widget by reading the bytes of the file, and
 * checks that a save which cannot finish returns false and leaves no file. The fixture registers a
 * scripted file dialog, so a test sets its answer first and then calls the save. parse() gathers
 * the header facts that the first test compares.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "widgets/share_service.h"

namespace {

struct JpegFacts {
  bool startsWithSoi = false;
  bool hasJfif = false;
  int frameMarker = 0;  // 0xC0 baseline, 0xC2 progressive
  QList<int> sampling;  // one byte per component: 0x11 means 1×1
  // Stays -1 until a quantisation table is met; later tables do not overwrite it.
  int firstLumaQuantiser = -1;
};

// Walks the marker segments up to the start of the scan.
JpegFacts parse(const QByteArray& data) {
  JpegFacts facts;
  // Plain char may be signed, so without the uchar cast 0xFF could read as -1.
  const auto byte = [&](qsizetype i) { return int(uchar(data.at(i))); };
  facts.startsWithSoi = data.size() > 2 && byte(0) == 0xFF && byte(1) == 0xD8;
  qsizetype i = 2;
  while (i + 4 <= data.size() && byte(i) == 0xFF) {
    const int marker = byte(i + 1);
    const int length = (byte(i + 2) << 8) | byte(i + 3);
    const qsizetype body = i + 4;
    // The explicit length 5 keeps the closing zero byte in the comparison.
    if (marker == 0xE0 && data.mid(body, 5) == QByteArray("JFIF\0", 5)) facts.hasJfif = true;
    if (marker == 0xDB && facts.firstLumaQuantiser < 0) facts.firstLumaQuantiser = byte(body + 1);
    if (marker == 0xC0 || marker == 0xC2) {
      facts.frameMarker = marker;
      const int components = byte(body + 5);
      // Each component takes three bytes, with the sampling factors second: for c = 1 that is body
      // + 10.
      for (int c = 0; c < components; ++c) facts.sampling.append(byte(body + 6 + c * 3 + 1));
    }
    if (marker == 0xDA) break;
    // The stored length counts its own two bytes but not the two marker bytes.
    i += 2 + length;
  }
  return facts;
}

class ShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformServices::resetForTests();
    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    // Taken before the move below empties the unique_ptr.
    dialogs_ = dialogs.get();
    PlatformServices::instance().registerService<FileDialogs>(std::move(dialogs));
    receipt_.setText(QStringLiteral("Receipt 12\nRs. 1,234.50"));
    receipt_.setStyleSheet(QStringLiteral("background: white; color: #1E90FF; font-size: 30px;"));
    receipt_.resize(420, 594);
  }
  void TearDown() override { PlatformServices::resetForTests(); }

  QTemporaryDir dir_;
  ScriptedFileDialogs* dialogs_ = nullptr;
  QLabel receipt_;
};

TEST_F(ShareTest, WritesBaselineJfifJpegAtQuality90WithoutSubsampling) {
  const QString path = dir_.path() + QStringLiteral("/out.jpg");
  dialogs_->answer = path;
  ASSERT_TRUE(ShareService::saveWidgetAsJpg(&receipt_, QStringLiteral("sale_receipt_12_Ali")));
  EXPECT_EQ(dialogs_->suggestions, QStringList{QStringLiteral("sale_receipt_12_Ali.jpg")});

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  const JpegFacts facts = parse(data);
  EXPECT_TRUE(facts.startsWithSoi);
  EXPECT_TRUE(facts.hasJfif);
  EXPECT_EQ(facts.frameMarker, 0xC0);
  EXPECT_EQ(facts.sampling, (QList<int>{0x11, 0x11, 0x11}));
  // The standard luma table starts with 16; quality 90 scales it to 20 percent, and (16 * 20 + 50)
  // / 100 is cut to 3.
  EXPECT_EQ(facts.firstLumaQuantiser, 3);
  const QImage decoded = QImage::fromData(data, "JPG");
  EXPECT_EQ(decoded.size(), QSize(420, 594));
}

TEST_F(ShareTest, CancelledDialogOrFailedWriteLeavesNoFile) {
  dialogs_->answer.reset();
  EXPECT_FALSE(ShareService::saveWidgetAsJpg(&receipt_, QStringLiteral("r")));
  EXPECT_TRUE(QDir(dir_.path()).isEmpty());

  // The parent folders do not exist, so the file cannot be opened for writing.
  const QString unwritable = dir_.path() + QStringLiteral("/missing/folder/r.jpg");
  dialogs_->answer = unwritable;
  EXPECT_FALSE(ShareService::saveWidgetAsJpg(&receipt_, QStringLiteral("r")));
  EXPECT_FALSE(QFile::exists(unwritable));

  EXPECT_FALSE(ShareService::saveWidgetAsJpg(nullptr, QStringLiteral("r")));
}

}  // namespace
