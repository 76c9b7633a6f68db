// The dashboard's pure rules: the activity feed and its day groups, and the width thresholds.
#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"
#include "viewmodels/home_layout_rules.h"
#include "viewmodels/recent_activity.h"
#include "widgets/breakpoints.h"

namespace {

// Checks rules that turn plain values into plain results; no test here builds a widget or opens a
// store. Activity tests make sales, purchases and payments by hand, turn them into one
// newest-first list or a limited page, and compare order, amounts and totals; grouping tests pass
// in their own "today", so the real date does not matter. Width tests probe both sides of each
// layout step. The last tests cover the file names, media types, storage paths and refusals of
// stamp pictures. Each test makes its own data, so the tests need no order.
ActivityItem at(const DateTime& time) { return ActivityItem{.time = time}; }

// Joins each group's label and its entry count into one string, so a group "Today" with two
// entries becomes "Today2" and one list comparison checks labels, sizes and order together.
QStringList labelsOf(const QList<ActivityGroup>& groups) {
  QStringList labels;
  for (const ActivityGroup& g : groups) labels << g.label + QString::number(g.entries.size());
  return labels;
}

TEST(RecentActivityList, KeepsLiveLinesAndPaymentsNewestFirst) {
  // In this purchase and in the sale below, the deleted line is newer than the live one, so
  // letting it through would change both the size and the order of the list.
  Purchase purchase{.receiptNo = 4, .partyName = QStringLiteral("Mills")};
  purchase.lines = {PurchaseLine({.product = QStringLiteral("Cotton"),
                                  .quantity = 2,
                                  .price = 99.4,
                                  .dateTime = DateTime::local(2026, 3, 9, 10, 0)}),
                    PurchaseLine({.product = QStringLiteral("Gone"),
                                  .quantity = 1,
                                  .price = 5,
                                  .deleted = true,
                                  .dateTime = DateTime::local(2026, 3, 9, 11, 0)})};
  Sale sale{.receiptNo = 7, .customerName = QStringLiteral("Ali")};
  sale.lines = {SaleLine{.itemName = QStringLiteral("Shirt"),
                         .quantity = 3,
                         .rate = 250,
                         .taxPercentage = 10,
                         .dateTime = DateTime::local(2026, 3, 10, 9, 0)},
                SaleLine{.itemName = QStringLiteral("Dropped"),
                         .quantity = 1,
                         .rate = 1,
                         .deleted = true,
                         .dateTime = DateTime::local(2026, 3, 10, 9, 30)}};
  // The line of this sale is not marked deleted itself; only the record is. Its absence from the
  // result shows that the record's flag is enough to hide its lines.
  Sale deletedSale{.receiptNo = 8, .deleted = true};
  deletedSale.lines = {SaleLine{.itemName = QStringLiteral("Hidden"), .quantity = 1, .rate = 1}};
  Payment partyPayment{.receiptNo = 12,
                       .date = DateTime::local(2026, 3, 8, 8, 0),
                       .partyName = QStringLiteral("Mills"),
                       .amount = 500};
  CustomerPayment customerPayment{.customerName = QStringLiteral("Sara"),
                                  .date = DateTime::local(2026, 3, 10, 12, 0),
                                  .amount = 75};

  const QList<ActivityItem> list = RecentActivity::buildActivityList(
      {purchase}, {sale, deletedSale}, {partyPayment}, {customerPayment});

  // ASSERT rather than EXPECT, because the indexed reads below would run past the end of a shorter
  // list.
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0].type, ActivityType::customerPayment);
  EXPECT_EQ(list[0].title, QStringLiteral("Payment"));
  EXPECT_EQ(list[0].counterparty, QStringLiteral("Sara"));
  // The customer payment carries no receipt number, so its item must hold no value here, not "0"
  // or an empty text.
  EXPECT_FALSE(list[0].receipt.has_value());
  EXPECT_EQ(list[1].type, ActivityType::saleLine);
  EXPECT_DOUBLE_EQ(list[1].amount, 825.0) << "3 x 250 plus 10 % tax";
  EXPECT_EQ(list[1].receipt, QStringLiteral("7"));
  EXPECT_EQ(list[2].type, ActivityType::purchaseLine);
  // 2 x 99.4 has no exact binary value, hence the tolerance; the 825 above is compared as a double
  // that comes out whole.
  EXPECT_NEAR(list[2].amount, 198.8, 1e-9);
  // The text rounds the rate for display, 99.4 to 99, while the amount checked above keeps the
  // fraction.
  EXPECT_EQ(RecentActivity::quantityText(list[2].quantity, list[2].rate), QStringLiteral("2×99"));
  EXPECT_EQ(list[3].type, ActivityType::partyPayment);
  EXPECT_EQ(list[3].receipt, QStringLiteral("12"));
}

TEST(RecentActivityList, AShortPageHoldsTheNewestAndCountsTheRest) {
  // 25 one-line sales an hour apart (the rate is the hour), stored oldest first but for the two
  // newest, which are swapped; and a party payment at the time of the newest sale line.
  const DateTime midnight = DateTime::local(2026, 3, 9, 0, 0);
  QList<Sale> sales;
  for (int hour = 0; hour < 25; ++hour) {
    Sale sale{.receiptNo = hour + 1, .customerName = QStringLiteral("Ali")};
    sale.lines = {SaleLine{.itemName = QStringLiteral("Shirt"),
                           .quantity = 1,
                           .rate = double(hour),
                           .dateTime = midnight.addSeconds(3600 * hour)}};
    sales << sale;
  }
  // After the swap, index 23 holds the sale of hour 24 and index 24 that of hour 23, so taking
  // records from the end of the list without comparing times would put them in the wrong order.
  std::swap(sales[23], sales[24]);
  Payment sameTime{.receiptNo = 90, .date = midnight.addSeconds(3600 * 24), .amount = 1};

  const RecentActivity::ActivityPage page =
      RecentActivity::newestActivities({}, sales, {sameTime}, {}, 10);
  // The total counts what exists, not what the page holds: 25 sale lines plus one payment, though
  // only 10 entries are returned.
  EXPECT_EQ(page.total, 26);
  ASSERT_EQ(page.entries.size(), 10);
  EXPECT_DOUBLE_EQ(page.entries[0].rate, 24);
  EXPECT_EQ(page.entries[1].type, ActivityType::partyPayment) << "a tie keeps sales first";
  // Entries 0 and 1 share hour 24, so the sale rates go on from hour 23 at index 2 down to hour 16
  // at index 9, which is 25 - i.
  for (int i = 2; i < 10; ++i) EXPECT_DOUBLE_EQ(page.entries[i].rate, 25 - i) << i;
  // A limit beyond the data gives a shorter page: 25 entries for a limit of 100, with no filler.
  EXPECT_EQ(RecentActivity::newestActivities({}, sales, {}, {}, 100).entries.size(), 25);
}

TEST(RecentActivityList, ThePageFromTheIndexIsTheHeadOfTheFullList) {
  // Records whose lines are not in time order, times shared across kinds and records, deleted
  // lines and records, and payments between the lines: the page read from the newest records
  // only must equal the head of the list built from every line.
  const DateTime base = DateTime::local(2026, 3, 9, 8, 0);
  const auto hour = [&](int h) { return base.addSeconds(3600 * h); };
  QList<Sale> sales;
  for (int s = 0; s < 12; ++s) {
    Sale sale{.receiptNo = s + 1, .customerName = QStringLiteral("C%1").arg(s)};
    // For s = 7 none of the three lines is marked deleted, since (7 + l) % 5 gives 2, 3 and 4, so
    // this record is hidden by its own flag alone.
    sale.deleted = s == 7;
    for (int l = 0; l < 3; ++l) {
      // The hours jump within a record: s = 1 gives 7, 18 and 6, so neither the first nor the last
      // line is its newest. The 26 lines left after both kinds of deletion fall on only 23
      // possible hours, so some must share a time.
      sale.lines.append(SaleLine{.itemName = QStringLiteral("S%1.%2").arg(s).arg(l),
                                 .quantity = 1,
                                 .rate = double(s * 10 + l),
                                 .deleted = (s + l) % 5 == 0,
                                 .dateTime = hour((s * 7 + l * 11) % 23)});
    }
    sales << sale;
  }
  QList<Purchase> purchases;
  // For p = 2 the later line, at hour 20, is the deleted one, so the newest live line of that
  // purchase is at hour 10. Ranking the record by the deleted line would place it too early.
  for (int p = 0; p < 5; ++p) {
    Purchase purchase{.receiptNo = 100 + p, .partyName = QStringLiteral("P%1").arg(p)};
    purchase.lines = {PurchaseLine({.product = QStringLiteral("P%1.0").arg(p),
                                    .quantity = 1,
                                    .price = 1,
                                    .dateTime = hour((p * 5) % 23)}),
                      PurchaseLine({.product = QStringLiteral("P%1.1").arg(p),
                                    .quantity = 1,
                                    .price = 2,
                                    .deleted = p == 2,
                                    .dateTime = hour(22 - p)})};
    purchases << purchase;
  }
  QList<Payment> partyPayments;
  QList<CustomerPayment> customerPayments;
  for (int i = 0; i < 6; ++i) {
    partyPayments << Payment{.receiptNo = 200 + i, .date = hour(i * 4 % 23), .amount = 1};
    customerPayments << CustomerPayment{.customerName = QStringLiteral("K%1").arg(i),
                                        .date = hour(i * 3 % 23),
                                        .amount = 2,
                                        .deleted = i == 4};
  }
  const QList<ActivityItem> all =
      RecentActivity::buildActivityList(purchases, sales, partyPayments, customerPayments);
  // Names an entry by type, time, title and counterparty, so two entries that tie on time still
  // differ and a swap between them shows up. The three texts go into one arg call, which fills its
  // places in a single pass and leaves any percent sign inside a text alone.
  const auto key = [](const ActivityItem& e) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(int(e.type))
        .arg(e.time.toIso8601(), e.title, e.counterparty);
  };
  // Zero must give an empty page that still reports the full total, and 1000 is more than these
  // records can yield. The variable is a qsizetype because std::min below needs both arguments of
  // one type.
  for (const qsizetype limit : {0, 1, 3, 10, 17, 40, 1000}) {
    const RecentActivity::ActivityPage page =
        RecentActivity::newestActivities(purchases, sales, partyPayments, customerPayments, limit);
    EXPECT_EQ(page.total, all.size()) << limit;
    ASSERT_EQ(page.entries.size(), std::min(limit, all.size())) << limit;
    for (qsizetype i = 0; i < page.entries.size(); ++i) {
      EXPECT_EQ(key(page.entries[i]), key(all[i])) << "limit " << limit << " entry " << i;
    }
  }

  // A record whose newest line ties with the last entry of a full page is still read: the
  // earlier record wins the tie.
  Sale first{.receiptNo = 1,
             .lines = {SaleLine{.itemName = QStringLiteral("A"), .dateTime = hour(5)}}};
  // Ranked by newest line, this sale comes first, and its C at hour 9 and B at hour 5 already fill
  // a page of two. Stopping there because the other sale is no newer than B would return C and B,
  // while the full list has C and A.
  Sale second{.receiptNo = 2,
              .lines = {SaleLine{.itemName = QStringLiteral("B"), .dateTime = hour(5)},
                        SaleLine{.itemName = QStringLiteral("C"), .dateTime = hour(9)}}};
  const RecentActivity::ActivityPage tied =
      RecentActivity::newestActivities({}, {first, second}, {}, {}, 2);
  ASSERT_EQ(tied.entries.size(), 2);
  EXPECT_EQ(tied.entries[0].title, QStringLiteral("C"));
  EXPECT_EQ(tied.entries[1].title, QStringLiteral("A"));
}

TEST(RecentActivityGroups, CalendarDaysEvenAcrossAClockChange) {
  // Europe/Berlin moves its clocks forward on 29 March 2026: that Sunday has 23 hours, so a
  // 24-hour step from Monday's midnight lands on Saturday 23:00, not on Sunday.
  ScopedTimeZone berlin("Europe/Berlin");
  // The date is a Monday, the day after the change. Saturday 23:30 is the telling case: it is less
  // than 24 hours before Monday's midnight, yet two calendar days back, so it must not be labelled
  // "Yesterday".
  const QDate today(2026, 3, 30);
  const struct {
    DateTime time;
    QString label;
  } cases[] = {
      {DateTime::local(2026, 3, 31, 9, 0), QStringLiteral("This Week")},  // after today
      {DateTime::local(2026, 3, 30, 0, 5), QStringLiteral("Today")},
      {DateTime::local(2026, 3, 29, 0, 30), QStringLiteral("Yesterday")},
      {DateTime::local(2026, 3, 28, 23, 30), QStringLiteral("This Week")},
      {DateTime::local(2026, 3, 24, 12, 0), QStringLiteral("This Week")},  // six days ago
      {DateTime::local(2026, 3, 23, 0, 0), QStringLiteral("Older")},  // seven days before midnight
      {DateTime::local(2026, 3, 22, 12, 0), QStringLiteral("Older")},
  };
  for (const auto& c : cases) {
    // With a single entry per call there is exactly one group, so its label is the verdict on that
    // one time.
    const QList<ActivityGroup> groups = RecentActivity::groupByDate({at(c.time)}, today);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].label, c.label) << c.time.toIso8601().toStdString();
  }
}

TEST(RecentActivityGroups, GroupsComeInTheOrderOfTheirFirstEntry) {
  const QDate today(2026, 3, 10);
  // The first entry is dated the day after today and so falls under "This Week", which therefore
  // comes before "Today". A fixed order of labels would fail here.
  const QList<ActivityItem> entries = {
      at(DateTime::local(2026, 3, 11, 8, 0)), at(DateTime::local(2026, 3, 10, 9, 0)),
      at(DateTime::local(2026, 3, 10, 8, 0)), at(DateTime::local(2026, 3, 9, 8, 0)),
      at(DateTime::local(2026, 2, 1, 8, 0))};
  // The expected list stands in its own parentheses because the preprocessor would otherwise take
  // the commas between its braces as separate macro arguments.
  EXPECT_EQ(labelsOf(RecentActivity::groupByDate(entries, today)),
            (QStringList{QStringLiteral("This Week1"), QStringLiteral("Today2"),
                         QStringLiteral("Yesterday1"), QStringLiteral("Older1")}));
}

// Only the hour goes unpadded; minutes keep two digits, as in "1:07 PM". Hour 0 and hour 12 both
// print as 12, so a plain remainder by 12, which gives 0 for them, is not enough.
TEST(RecentActivityTime, TwelveHourClockWithoutPadding) {
  const struct {
    int hour, minute;
    const char* text;
  } cases[] = {{0, 5, "12:05 AM"}, {12, 30, "12:30 PM"}, {13, 7, "1:07 PM"}, {11, 59, "11:59 AM"}};
  for (const auto& c : cases) {
    EXPECT_EQ(RecentActivity::formatTime(DateTime::local(2026, 1, 1, c.hour, c.minute)),
              QString::fromLatin1(c.text));
  }
}

TEST(HomeLayoutRules, ThresholdsAtTheirExactWidths) {
  // Widths come in pairs, a threshold and one below it. Overview columns step at 600 and 900,
  // quick actions at 500, 800 and 1100, so at most of these edges only one of the two counts
  // changes.
  const struct {
    int width, overview, quick;
  } columns[] = {{1100, 4, 5}, {1099, 4, 4}, {900, 4, 4}, {899, 3, 4}, {800, 3, 4},
                 {799, 3, 3},  {600, 3, 3},  {599, 2, 3}, {500, 2, 3}, {499, 2, 2}};
  for (const auto& c : columns) {
    EXPECT_EQ(HomeLayout::overviewColumns(c.width), c.overview) << c.width;
    EXPECT_EQ(HomeLayout::quickActionColumns(c.width), c.quick) << c.width;
  }

  // Seven cards at 1000: rows of four, cells of (1000 - 12) / 4 = 247, not compact; two cards
  // at 430 share the row in cells of 213, compact.
  EXPECT_EQ(HomeLayout::overviewCardsPerRow(1000, 7), 4);
  // The 12 taken off is three gaps of 4 between four cells; two cells have one gap, so (430 - 4) /
  // 2 = 213.
  EXPECT_DOUBLE_EQ(HomeLayout::overviewCellWidth(1000, 4), 247.0);
  EXPECT_FALSE(HomeLayout::overviewCardsCompact(1000, 7));
  // There is room for four columns at 1000, but two cards give a row of two, so the cells widen
  // instead of leaving empty places.
  EXPECT_EQ(HomeLayout::overviewCardsPerRow(1000, 2), 2);
  EXPECT_DOUBLE_EQ(HomeLayout::overviewCellWidth(430, 2), 213.0);
  EXPECT_TRUE(HomeLayout::overviewCardsCompact(430, 7));
  EXPECT_FALSE(HomeLayout::retailCardsCompact(484));
  EXPECT_TRUE(HomeLayout::retailCardsCompact(483));
}

TEST(ResponsiveFunctions, InclusiveLowerBounds) {
  // A width belongs to the range it opens: 1200 is desktop and no longer tablet, 500 is tablet,
  // and 499 is neither.
  EXPECT_TRUE(Breakpoints::isDesktopWidth(1200));
  EXPECT_FALSE(Breakpoints::isTabletWidth(1200));
  EXPECT_TRUE(Breakpoints::isTabletWidth(500));
  EXPECT_FALSE(Breakpoints::isTabletWidth(499));
  EXPECT_FALSE(Breakpoints::isDesktopWidth(499));
  // Padding and card spacing step together at 800 and 1100, not at the 500 and 1200 used above, so
  // a change to one set of limits must not be carried over to the other.
  EXPECT_EQ(ResponsiveSpacing::pagePaddingFor(800), 32);
  EXPECT_EQ(ResponsiveSpacing::cardSpacingFor(800), 16);
  EXPECT_EQ(ResponsiveSpacing::pagePaddingFor(799), 16);
  EXPECT_EQ(ResponsiveSpacing::cardSpacingFor(799), 12);
  EXPECT_EQ(ResponsiveSpacing::pagePaddingFor(1100), 48);
  EXPECT_EQ(ResponsiveSpacing::cardSpacingFor(1100), 24);
}

}  // namespace

#include <QBuffer>
#include <QImage>

#include "services/stamp_service.h"

namespace {

TEST(StampFiles, ExtensionMediaTypeAndObjectPath) {
  // The extension is what follows the last dot, in lower case. An unsupported one such as gif, or
  // none, falls back to png. "jpg" and "jpeg" keep their own spelling but share one media type.
  const struct {
    const char* name;
    const char* extension;
    const char* mediaType;
  } cases[] = {{"photo.JPG", "jpg", "image/jpeg"},
               {"photo.jpeg", "jpeg", "image/jpeg"},
               {"a.b.png", "png", "image/png"},
               {"photo.gif", "png", "image/png"},
               {"no-dot", "png", "image/png"}};
  for (const auto& c : cases) {
    const QString extension = StampService::getImageExtension(QString::fromLatin1(c.name));
    EXPECT_EQ(extension, QString::fromLatin1(c.extension)) << c.name;
    EXPECT_EQ(StampService::mediaTypeFor(extension), QString::fromLatin1(c.mediaType)) << c.name;
  }
  EXPECT_EQ(StampService::dataUrl("abc", QStringLiteral("jpg")),
            QStringLiteral("data:image/jpeg;base64,YWJj"));
  // The last number is written in lower-case hexadecimal, 2147483646 as 7ffffffe, while the one
  // before it stays decimal.
  EXPECT_EQ(StampService::objectPath(QStringLiteral("owner-1"), 1700000000123, 2147483646,
                                     QStringLiteral("png")),
            QStringLiteral("owner-1/stamps/stamp_1700000000123_7ffffffe.png"));
  // Zero is written as a single digit, without padding to a fixed width.
  EXPECT_EQ(StampService::objectPath(QStringLiteral("o"), 5, 0, QStringLiteral("jpg")),
            QStringLiteral("o/stamps/stamp_5_0.jpg"));
}

// The function returns the reason for a refusal, so an empty optional means the picture is
// accepted.
TEST(StampFiles, RefusesWhatCannotBeAStamp) {
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  EXPECT_FALSE(StampService::refusalFor(png).has_value());
  EXPECT_TRUE(StampService::refusalFor("plain text, not a picture").has_value());
  // Starts from the very bytes accepted above, so size is the only new ground for refusal. Adding
  // a full kMaxStampBytes to them passes the limit whatever the length of the small PNG.
  QByteArray tooLarge = png;
  tooLarge.append(QByteArray(StampService::kMaxStampBytes, '\0'));
  // The text is compared word for word and has the limit written out, so a change to the limit
  // must also reach the message and this line.
  EXPECT_EQ(StampService::refusalFor(tooLarge), QStringLiteral("The picture is larger than 5 MB."));
}

}  // namespace
