#include "core/rtl_text.h"

namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kRightToLeftIsolate = 0x2067;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool isArabicScript(char32_t cp) {
  return (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
         (cp >= 0x08A0 && cp <= 0x08FF) || (cp >= 0xFB50 && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF);
}

// True when the first letter with a direction of its own is right to left. Letters inside an
// isolate already in the text do not count, as the bidirectional algorithm reads them.
bool firstStrongIsRtl(const QString& text) {
  int isolateDepth = 0;
  for (const char32_t cp : text.toUcs4()) {
    if (cp >= kLeftToRightIsolate && cp <= kFirstStrongIsolate) {
      ++isolateDepth;
      continue;
    }
    if (cp == kPopDirectionalIsolate) {
      if (isolateDepth > 0) --isolateDepth;
      continue;
    }
    if (isolateDepth > 0) continue;
    switch (QChar::direction(cp)) {
      case QChar::DirL:
        return false;
      case QChar::DirR:
      case QChar::DirAL:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

bool containsRtlText(const QString& text) {
  for (const char32_t cp : text.toUcs4()) {
    if (isArabicScript(cp)) return true;
  }
  return false;
}

QString isolatedName(const QString& name) {
  if (!firstStrongIsRtl(name)) return name;
  return QChar(kRightToLeftIsolate) + name + QChar(kPopDirectionalIsolate);
}
