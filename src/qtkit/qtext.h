#pragma once
// Widget text is UTF-16, the program's text is GBK: convert at the widget's edge.
#include <QString>

#include "util/gbk.h"
#include "util/text.h"

namespace exam {

inline QString QStringFromGbk(const Text& text) {
  return QString::fromStdU16String(Utf16FromGbk(text));
}
inline Text GbkFromQString(const QString& text) { return GbkFromUtf16(text.toStdU16String()); }
// Source files are UTF-8; captions are written as UTF-8 literals and turned into GBK.
inline Text Gbk(const char* utf8) { return GbkFromUtf8(utf8); }

}  // namespace exam
