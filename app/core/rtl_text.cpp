#include "core/rtl_text.h"

namespace {

bool isArabicScript(char32_t cp) {
  return (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
         (cp >= 0x08A0 && cp <= 0x08FF) || (cp >= 0xFB50 && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF);
}

}  // namespace

bool containsRtlText(const QString& text) {
  for (const char32_t cp : text.toUcs4()) {
    if (isArabicScript(cp)) return true;
  }
  return false;
}
