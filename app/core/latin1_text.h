#pragma once
// A short spelling for the ASCII names (tables, columns, rights) that the cloud code writes often.

#include <QString>

namespace Latin1Text {

inline QString s(const char* text) { return QString::fromLatin1(text); }

}  // namespace Latin1Text
