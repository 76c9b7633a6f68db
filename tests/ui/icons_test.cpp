// Every icon the screens ask for draws something on this machine. The names are read from the
// sources: each kebab-case name in a file that draws icons, and each module glyph's icon. A name
// the installed theme lacks must have an SVG of ours among the resources.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "widgets/app_icons.h"
#include "widgets/icon_checks.h"

namespace {

QStringList iconNamesInSources() {
  static const QRegularExpression kebab(
      QStringLiteral(R"re(QStringLiteral\("([a-z]+(?:-[a-z0-9]+)+)"\))re"));
  QSet<QString> names;
  QDirIterator it(QStringLiteral(QUORVANE_SOURCE_DIR "/app"), {QStringLiteral("*.cpp")},
                  QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString source = QString::fromUtf8(file.readAll());
    // Files that draw icons, and the view models that choose an icon for them.
    const bool drawsIcons =
        source.contains(QStringLiteral("AppIcons::")) ||
        (path.contains(QStringLiteral("/viewmodels/")) && source.contains(QStringLiteral("Icon(")));
    if (!drawsIcons) continue;
    for (const QRegularExpressionMatch& match : kebab.globalMatch(source)) {
      names.insert(match.captured(1));
    }
  }
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  return sorted;
}

TEST(Icons, EveryNameTheScreensAskForDrawsSomething) {
  const QStringList names = iconNamesInSources();
  // The screens ask for dozens; a handful would mean the scan broke.
  ASSERT_GT(names.size(), 30);
  for (const QString& name : names) {
    EXPECT_TRUE(IconChecks::drawsSomething(AppIcons::themed(name), 24))
        << "the icon \"" << name.toStdString() << "\" draws nothing";
  }
  for (const char* glyph : {"shopping_bag_outlined", "point_of_sale_outlined",
                            "inventory_2_outlined", "account_balance_wallet_outlined",
                            "people_outline", "receipt_long_outlined", "unknown_glyph"}) {
    const QString name = AppIcons::forModuleGlyph(QString::fromLatin1(glyph));
    EXPECT_TRUE(IconChecks::drawsSomething(AppIcons::themed(name), 24)) << glyph;
  }
}

// The ones Debian's theme has no full-colour icon for come from our own SVGs.
TEST(Icons, NamesMissingFromTheThemeFallBackToOurDrawings) {
  for (const char* name : {"document-edit", "emblem-ok", "view-list", "object-select"}) {
    const QIcon icon = AppIcons::themed(QString::fromLatin1(name));
    EXPECT_TRUE(IconChecks::drawsSomething(icon, 20)) << name;
    // A tinted one keeps the shape: it is the icon's own pixels that take the colour.
    const QIcon tinted(AppIcons::tinted(QString::fromLatin1(name), Qt::red, 18));
    EXPECT_TRUE(IconChecks::drawsSomething(tinted, 18)) << name;
  }
  EXPECT_FALSE(IconChecks::drawsSomething(QIcon(), 24));
  EXPECT_FALSE(
      IconChecks::drawsSomething(AppIcons::themed(QStringLiteral("no-such-icon-here")), 24));
}

}  // namespace
