// The remaining-time texts of the generator's countdown and of the credentials list.
#include <gtest/gtest.h>

#include "access_control/application/credential_time_texts.h"

namespace {
// Two formatters are held to tables of offsets from one fixed instant, kNow, so the expected texts
// do not depend on the wall clock.
const DateTime kNow = DateTime::local(2026, 5, 4, 10, 0, 0);

// An expiry at an offset from kNow. extraMicros reaches below a second: in(0, -1) lies one
// microsecond in the past and must already read "Expired".
std::optional<DateTime> in(qint64 seconds, qint64 extraMicros = 0) {
  return kNow.addSeconds(seconds).addMicroseconds(extraMicros);
}
}  // namespace

TEST(CredentialTimeTexts, RemainingTimeOfTheCountdown) {
  struct Case {
    std::optional<DateTime> expiry;
    const char* text;
  };
  // The hours field appears from 3600 seconds on and does not wrap into days, so 30 h 5 min 9 s
  // reads "30:05:09".
  const Case cases[] = {
      {std::nullopt, "No expiry"},
      {in(-1), "Expired"},
      {in(0, -1), "Expired"},
      {in(0), "00:00"},
      {in(14 * 60 + 5), "14:05"},
      {in(14 * 60 + 5, 999999), "14:05"},  // truncated, not rounded
      {in(15 * 60 - 1), "14:59"},
      {in(59 * 60 + 59), "59:59"},
      {in(3600), "1:00:00"},
      {in(3600 + 61), "1:01:01"},
      {in(30 * 3600 + 5 * 60 + 9), "30:05:09"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatRemaining(c.expiry, kNow), QString::fromLatin1(c.text)) << c.text;
  }
}

TEST(CredentialTimeTexts, ExpiryOfAListedCredential) {
  struct Case {
    std::optional<DateTime> expiry;
    const char* text;
  };
  // Only the largest whole unit is kept: 47 hours read "1d", not "2d". An expiry equal to now
  // still reads "0m".
  const Case cases[] = {
      {std::nullopt, "Never"},
      {in(-1), "Expired"},
      {in(0), "0m"},
      {in(59), "0m"},
      {in(59 * 60 + 59), "59m"},
      {in(60 * 60), "1h"},
      {in(90 * 60), "1h"},
      {in(23 * 3600 + 59 * 60), "23h"},
      {in(24 * 3600), "1d"},
      {in(47 * 3600), "1d"},
      {in(48 * 3600), "2d"},
      {in(30 * 24 * 3600), "30d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatExpiry(c.expiry, kNow), QString::fromLatin1(c.text)) << c.text;
  }
}
