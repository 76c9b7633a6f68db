// The font download banner: hidden without a download, indeterminate before the first bytes.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "ports/screen_ports.h"
#include "services/jameel_font_service.h"
#include "widgets/font_download_progress_bar.h"

TEST(FontDownloadProgressBar, ShowsTheDownloadsProgressAndHidesWithoutOne) {
  JameelFontService::instance().resetForTests();
  QWidget window;
  auto* banner = new FontDownloadProgressBar(ScreenPorts::fontDownload(), &window);
  window.show();
  EXPECT_FALSE(banner->isVisible());

  banner->showProgress(0.0);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), QString::fromUtf8("Font downloading… 0%"));
  EXPECT_EQ(banner->bar()->maximum(), 0);  // no end while nothing has arrived

  banner->showProgress(0.426);
  EXPECT_EQ(banner->text(), QString::fromUtf8("Font downloading… 43%"));
  EXPECT_GT(banner->bar()->maximum(), 0);
  EXPECT_EQ(double(banner->bar()->value()) / banner->bar()->maximum(), 0.426);

  banner->showProgress(std::nullopt);
  EXPECT_FALSE(banner->isVisible());
}
