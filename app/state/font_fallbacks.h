#pragma once
// Stored font choices turned into valid choices and into the fallback lists used to draw text.

#include <QString>
#include <QStringList>
#include <optional>

namespace FontFallbacks {
// The Urdu font keys and the English families the settings page offers, in display order.
const QStringList& urduFontKeys();
QString urduFontDisplayName(const QString& key);
const QStringList& englishFamilies();

QString normalizeUrduFont(const std::optional<QString>& stored);
QString normalizeEnglishFont(const std::optional<QString>& stored);
QStringList urduFallback(const std::optional<QString>& stored);
// Images and documents need a Latin family for digits and English words.
QStringList urduCanvasFallback(const std::optional<QString>& stored);
// The family name under which the application registers the normalised English family.
QString englishFamily(const std::optional<QString>& stored);
}  // namespace FontFallbacks
