/*
 * Finds icons by name in the desktop theme or the program's resources, and paints pixmaps for the
 * symbols that need a fixed colour or shape. themed() is the base: tinted() paints its result and
 * recolours it, and the review icons are built on tinted(). The other drawings start from a
 * transparent square and scale with the requested size. useTheme() has to run before icons are
 * looked up, because the choice made for a name is kept for the life of the process.
 */
#include "widgets/app_icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "widgets/icon_checks.h"

// Adds to the search paths already set instead of replacing them, so the platform's own paths
// still come first.
void AppIcons::useTheme() {
  QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
  QIcon::setThemeName(QStringLiteral("Adwaita"));
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

// Every name falls back to the program's own SVG of that name (":/quorvane/icons/<name>.svg"),
// then to the theme's symbolic icon, so a name the installed theme lacks never draws nothing.
QIcon AppIcons::themed(const QString& name) {
  // Looked up once per name: a theme answers "found" for names it only half has, so each
  // candidate is judged by what it paints.
  static QHash<QString, QIcon> resolved;
  // The iterator is tested against constEnd(), so even an icon that turned out empty counts as
  // resolved and is not searched for again.
  if (const auto found = resolved.constFind(name); found != resolved.constEnd()) return *found;
  QIcon icon = QIcon::fromTheme(name);
  if (!IconChecks::drawsSomething(icon)) {
    const QString resource = QStringLiteral(":/quorvane/icons/") + name + QStringLiteral(".svg");
    if (QFile::exists(resource)) {
      icon = QIcon(resource);
    } else if (!name.endsWith(QLatin1String("-symbolic"))) {
      // A name that already ends in "-symbolic" is not suffixed twice; it keeps the theme's answer
      // from above.
      icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    }
  }
  resolved.insert(name, icon);
  return icon;
}

QPixmap AppIcons::tinted(const QString& name, const QColor& color, int size) {
  QPixmap pixmap(size, size);
  // A new pixmap holds undefined pixels. Without this fill the recolouring below would tint them
  // as well, since it works on whatever alpha is there.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  themed(name).paint(&painter, pixmap.rect());
  // SourceIn keeps the alpha already painted and takes the colour from the fill. A pixel at half
  // opacity becomes the given colour at half opacity, and empty pixels stay empty, so only the
  // icon's shape survives.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), color);
  return pixmap;
}

namespace {
const QColor kReviewGreen(0x2E, 0x7D, 0x32);
const QColor kReviewBlue(0x19, 0x76, 0xD2);
constexpr int kReviewSize = 40;
}  // namespace

QIcon AppIcons::reviewConfirm() {
  QPixmap pixmap(kReviewSize, kReviewSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kReviewGreen, 3));
  painter.setBrush(Qt::NoBrush);
  // The 3-pixel pen reaches 1.5 pixels outside the ellipse, so the inset of 2 keeps the ring
  // whole: on 40 pixels its outer edge runs from 0.5 to 39.5.
  painter.drawEllipse(QRectF(pixmap.rect()).adjusted(2, 2, -2, -2));
  // The check is made at 40 pixels and scaled into the inner square of 40 - 2 * 9 = 22, clear of
  // the ring.
  painter.drawPixmap(pixmap.rect().adjusted(9, 9, -9, -9),
                     tinted(QStringLiteral("emblem-ok-symbolic"), kReviewGreen, kReviewSize));
  return QIcon(pixmap);
}

QIcon AppIcons::reviewRestore() {
  return QIcon(tinted(QStringLiteral("view-refresh-symbolic"), kReviewBlue, kReviewSize));
}

QIcon AppIcons::reviewRevert() {
  return QIcon(tinted(QStringLiteral("edit-undo-symbolic"), kReviewBlue, kReviewSize));
}

// Returns a theme icon name, not an icon; pass it on to themed() or tinted(). A glyph that is not
// in the table gets the general system icon.
QString AppIcons::forModuleGlyph(const QString& glyph) {
  static const QHash<QString, QString> names = {
      {QStringLiteral("shopping_bag_outlined"), QStringLiteral("folder-download-symbolic")},
      {QStringLiteral("point_of_sale_outlined"), QStringLiteral("printer-symbolic")},
      {QStringLiteral("inventory_2_outlined"), QStringLiteral("package-x-generic-symbolic")},
      {QStringLiteral("account_balance_wallet_outlined"),
       QStringLiteral("x-office-spreadsheet-symbolic")},
      {QStringLiteral("people_outline"), QStringLiteral("system-users-symbolic")},
      {QStringLiteral("receipt_long_outlined"), QStringLiteral("x-office-document-symbolic")},
  };
  return names.value(glyph, QStringLiteral("applications-system-symbolic"));
}

QIcon AppIcons::storefront() { return QIcon(QStringLiteral(":/quorvane/icons/quorvane.svg")); }

QPixmap AppIcons::storefrontPixmap(int size, const QColor& tint) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/quorvane/icons/storefront.svg"));
  QPainter painter(&pixmap);
  // Without a target rectangle the SVG is stretched over the whole square; it is then recoloured
  // by its alpha, as in tinted().
  renderer.render(&painter);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), tint);
  return pixmap;
}

QPixmap AppIcons::blockSymbol(const QColor& color, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pen = size / 10.0;
  painter.setPen(QPen(color, pen));
  // Everything is a fraction of the size. At 40 the pen is 4, the ring spans 4 to 36, and the bar
  // runs from (10, 30) to (30, 10), ending within the ring's stroke so that the two join.
  const QRectF ring = QRectF(0, 0, size, size).adjusted(pen, pen, -pen, -pen);
  painter.drawEllipse(ring);
  painter.drawLine(QLineF(ring.left() + size * 0.15, ring.bottom() - size * 0.15,
                          ring.right() - size * 0.15, ring.top() + size * 0.15));
  return pixmap;
}

QPixmap AppIcons::lock(const QColor& color, int size, bool open) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  painter.setPen(QPen(color, s / 10.0, Qt::SolidLine, Qt::RoundCap));
  QPainterPath shackle;
  // At size 100 the closed shackle rises at x = 32, arcs clockwise over the top to x = 68 and
  // comes down to y = 46. Open, it is moved 22 to the right and the far leg is left out, so it
  // ends in the air at (90, 30).
  const qreal shift = open ? s * 0.22 : 0;
  shackle.moveTo(s * 0.32 + shift, s * 0.46);
  shackle.lineTo(s * 0.32 + shift, s * 0.30);
  shackle.arcTo(QRectF(s * 0.32 + shift, s * 0.1, s * 0.36, s * 0.4), 180, -180);
  if (!open) shackle.lineTo(s * 0.68, s * 0.46);
  painter.drawPath(shackle);
  // The body is drawn last and without an outline, so that it covers the ends of the shackle's
  // legs.
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(QRectF(s * 0.2, s * 0.44, s * 0.6, s * 0.46), s * 0.08, s * 0.08);
  return pixmap;
}
