/*
 * Turns the stamp as edited into a plan ready to draw. resolveStampLayout() trims the texts, fills
 * in a default centre word, picks how each arc slot is drawn and adds a seed taken from the
 * untouched design. The hash functions cover the same fields as the defaulted equality, so a field
 * added to one of the structs belongs in its hash as well.
 */
#include "models/stamp_design.h"

#include "core/rtl_text.h"

namespace StampColorValue {

QRgb color(StampColor color) {
  switch (color) {
    case StampColor::red:
      return 0xFFC62828;
    case StampColor::black:
      return 0xFF1A1A1A;
    case StampColor::blue:
      return 0xFF1E90FF;
    case StampColor::green:
      return 0xFF2E7D32;
    case StampColor::gold:
      return 0xFFB8860B;
  }
  // Reached only by a value outside the enumerators, which then gets the red.
  return 0xFFC62828;
}

QString label(StampColor color) {
  switch (color) {
    case StampColor::red:
      return QStringLiteral("Red");
    case StampColor::black:
      return QStringLiteral("Black");
    case StampColor::blue:
      return QStringLiteral("Blue");
    case StampColor::green:
      return QStringLiteral("Green");
    case StampColor::gold:
      return QStringLiteral("Gold");
  }
  return {};
}

}  // namespace StampColorValue

// An unset change keeps the current value. A set but empty string does replace it, which is how a
// text is cleared.
StampDesign StampDesign::copyWith(const Changes& changes) const {
  StampDesign copy = *this;
  if (changes.centerText) copy.centerText = *changes.centerText;
  if (changes.topText) copy.topText = *changes.topText;
  if (changes.bottomText) copy.bottomText = *changes.bottomText;
  if (changes.subText) copy.subText = *changes.subText;
  if (changes.stampTemplate) copy.stampTemplate = *changes.stampTemplate;
  if (changes.color) copy.color = *changes.color;
  if (changes.stars) copy.stars = *changes.stars;
  if (changes.distressed) copy.distressed = *changes.distressed;
  return copy;
}

size_t qHash(const StampDesign& d, size_t seed) {
  return qHashMulti(seed, d.centerText, d.topText, d.bottomText, d.subText,
                    static_cast<int>(d.stampTemplate), static_cast<int>(d.color), d.stars,
                    d.distressed);
}

size_t qHash(const StampSlot& slot, size_t seed) {
  return qHashMulti(seed, slot.text, static_cast<int>(slot.render));
}

size_t qHash(const StampLayout& l, size_t seed) {
  return qHashMulti(seed, static_cast<int>(l.stampTemplate), static_cast<int>(l.color),
                    l.centerText, l.centerIsDefault, l.centerRtl, qHash(l.top), qHash(l.bottom),
                    l.subText, l.subRtl, l.stars, l.distressed, l.seed);
}

namespace {

QString defaultCenterWord(StampTemplate stampTemplate) {
  switch (stampTemplate) {
    case StampTemplate::originalRing:
      return QStringLiteral("ORIGINAL");
    case StampTemplate::guaranteeSeal:
      return QStringLiteral("GUARANTEE");
    case StampTemplate::completeBanner:
    case StampTemplate::diagonalBanner:
      return QStringLiteral("COMPLETE");
  }
  return QStringLiteral("ORIGINAL");
}

// Blank text becomes an ornament, stars or dots depending on the switch. Other text follows the
// arc, except that text containing right-to-left script goes on a straight band.
StampSlot resolveSlot(const QString& text, bool stars) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {QString(), stars ? SlotRender::starArc : SlotRender::dotRing};
  return {trimmed, containsRtlText(trimmed) ? SlotRender::straightBand : SlotRender::arcText};
}

}  // namespace

StampLayout resolveStampLayout(const StampDesign& design) {
  QString center = design.centerText.trimmed();
  // Must be recorded before the default word is filled in, since afterwards the centre is no
  // longer empty.
  const bool centerIsDefault = center.isEmpty();
  if (centerIsDefault) center = defaultCenterWord(design.stampTemplate);
  const QString sub = design.subText.trimmed();
  // The seed is taken from the design, not from the trimmed texts, so " A" and "A" share a centre
  // text but are seeded from different input.
  return StampLayout{
      .stampTemplate = design.stampTemplate,
      .color = design.color,
      .centerText = center,
      .centerIsDefault = centerIsDefault,
      .centerRtl = containsRtlText(center),
      .top = resolveSlot(design.topText, design.stars),
      .bottom = resolveSlot(design.bottomText, design.stars),
      .subText = sub,
      .subRtl = containsRtlText(sub),
      .stars = design.stars,
      .distressed = design.distressed,
      .seed = stampGrungeSeed(design),
  };
}

// Feeds the fields in a fixed order into one running hash. Reordering the calls or the enumerators
// would change the wear of existing designs.
quint32 stampGrungeSeed(const StampDesign& design) {
  quint32 hash = 0x811C9DC5u;
  auto mix = [&hash](const QByteArray& bytes) {
    for (const char byte : bytes) {
      // The cast keeps bytes above 127 from being sign-extended where char is signed, so the seed
      // is the same on each platform.
      hash ^= static_cast<quint8>(byte);
      hash *= 0x01000193u;
    }
    // Closes the field, so that "ab" followed by "c" does not feed the same bytes as "a" followed
    // by "bc".
    hash ^= 0x1Fu;
    hash *= 0x01000193u;
  };
  mix(design.centerText.toUtf8());
  mix(design.topText.toUtf8());
  mix(design.bottomText.toUtf8());
  mix(design.subText.toUtf8());
  mix(QByteArray::number(static_cast<int>(design.stampTemplate)));
  mix(QByteArray::number(static_cast<int>(design.color)));
  mix(design.stars ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
  mix(design.distressed ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
  // Clears the top bit, leaving 0 to 2147483647, which also fits a signed 32-bit integer.
  return hash & 0x7FFFFFFFu;
}
