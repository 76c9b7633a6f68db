#include <gtest/gtest.h>

#include "utils/share_file_name.h"
#include "utils/stamp_url_policy.h"

namespace {

TEST(SuggestedFileName, DropsWhatCouldLeaveTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"sale_receipt_12_Ali", "sale_receipt_12_Ali.jpg"},
      {"../../etc/passwd", "_._etc_passwd.jpg"},
      {"..hidden", "hidden.jpg"},
      {"a/b\\c", "a_b_c.jpg"},
      {"tab\there\nline", "tab_here_line.jpg"},
      {"...", "export.jpg"},
      {"", "export.jpg"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(suggestedFileName(QString::fromUtf8(input), QStringLiteral(".jpg")),
              QString::fromUtf8(expected))
        << input;
  }
}

TEST(StampUrlPolicy, OnlyTheBackendHostOverHttpsOrLoopbackOverHttp) {
  const QUrl backend(QStringLiteral("https://api.example.com"));
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.com/api/storage/stamps/o/stamps/a.png", true},
      {"https://API.example.com/x.png", true},
      {"http://api.example.com/x.png", false},
      {"https://evil.example.net/x.png", false},
      {"http://127.0.0.1:54321/api/storage/stamps/a.png", true},
      {"http://localhost:8080/a.png", true},
      {"http://[::1]/a.png", true},
      {"http://10.0.0.5/a.png", false},
      {"https://user:pw@api.example.com/x.png", false},
      {"file:///etc/passwd", false},
      {"assets/stamp.png", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(isAllowedStampUrl(QUrl(QString::fromUtf8(url)), backend), allowed) << url;
  }
  EXPECT_FALSE(isAllowedStampUrl(QUrl(QStringLiteral("https://x.org/a.png")), QUrl()));
}

}  // namespace
