#pragma once
// The rubber stamp as the designer edits it, and the drawing plan resolved from it.

#include <QHashFunctions>
#include <QRgb>
#include <QString>
#include <optional>

enum class StampTemplate { originalRing, guaranteeSeal, completeBanner, diagonalBanner };
enum class StampColor { red, black, blue, green, gold };

namespace StampColorValue {
QRgb color(StampColor color);
QString label(StampColor color);
}  // namespace StampColorValue

// Lives only while the designer is open; texts stay exactly as typed.
struct StampDesign {
  QString centerText;
  QString topText;
  QString bottomText;
  QString subText;
  // A fresh design is the designer's default one.
  StampTemplate stampTemplate = StampTemplate::originalRing;
  StampColor color = StampColor::blue;
  bool stars = true;
  bool distressed = true;

  // Fields to replace; the rest are copied.
  struct Changes {
    std::optional<QString> centerText;
    std::optional<QString> topText;
    std::optional<QString> bottomText;
    std::optional<QString> subText;
    std::optional<StampTemplate> stampTemplate;
    std::optional<StampColor> color;
    std::optional<bool> stars;
    std::optional<bool> distressed;
  };
  StampDesign copyWith(const Changes& changes) const;

  friend bool operator==(const StampDesign&, const StampDesign&) = default;
};
size_t qHash(const StampDesign& design, size_t seed = 0);

enum class SlotRender { arcText, straightBand, starArc, dotRing };

struct StampSlot {
  QString text;
  SlotRender render = SlotRender::dotRing;

  bool drawsText() const {
    return render == SlotRender::arcText || render == SlotRender::straightBand;
  }
  friend bool operator==(const StampSlot&, const StampSlot&) = default;
};
size_t qHash(const StampSlot& slot, size_t seed = 0);

struct StampLayout {
  StampTemplate stampTemplate = StampTemplate::originalRing;
  StampColor color = StampColor::red;
  QString centerText;
  bool centerIsDefault = false;
  bool centerRtl = false;
  StampSlot top;
  StampSlot bottom;
  QString subText;
  bool subRtl = false;
  bool stars = true;
  bool distressed = false;
  quint32 seed = 0;

  bool bothArcsEmpty() const { return !top.drawsText() && !bottom.drawsText(); }
  friend bool operator==(const StampLayout&, const StampLayout&) = default;
};
size_t qHash(const StampLayout& layout, size_t seed = 0);

StampLayout resolveStampLayout(const StampDesign& design);

// 31-bit FNV-1a over the untrimmed texts and the switches, so that equal designs wear alike
// everywhere and any change, even a trailing blank, wears differently.
quint32 stampGrungeSeed(const StampDesign& design);
