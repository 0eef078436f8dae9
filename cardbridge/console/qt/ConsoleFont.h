// The console windows' font: "宋体" 12 pixels high. Where that family is missing
// the font system substitutes a CJK font, so Chinese text never shows as boxes.
#pragma once

#include <QFont>

namespace cb::console {

QFont ConsoleFont();

}  // namespace cb::console
