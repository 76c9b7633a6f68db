#pragma once
// How the inventory ledger lists its rows: one per movement, or merged per item and kind.

#include <QString>

enum class LedgerViewMode { detail, summary };

namespace LedgerViewModeX {
// Exactly "summary" reads as the summary view; anything else, a missing value included, as detail.
inline LedgerViewMode fromStorage(const QString& text) {
  return text == QStringLiteral("summary") ? LedgerViewMode::summary : LedgerViewMode::detail;
}
inline QString toStorage(LedgerViewMode mode) {
  return mode == LedgerViewMode::summary ? QStringLiteral("summary") : QStringLiteral("detail");
}
}  // namespace LedgerViewModeX
