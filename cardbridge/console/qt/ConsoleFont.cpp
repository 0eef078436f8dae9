/*
 * Builds the console font from a family list tried in order, at a fixed 12-pixel size.
 */
#include "cardbridge/console/qt/ConsoleFont.h"

#include <QStringList>

namespace cb::console {

QFont ConsoleFont() {
  QFont font;
  font.setFamilies(
      {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  return font;
}

}  // namespace cb::console
