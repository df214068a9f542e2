/*
 * Draws the SVG afresh at each of eight sizes into one icon, which stays empty if the SVG does not
 * parse.
 */
#include "app/ProgramIcon.h"

#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "app/program_icon.h"

namespace tarmek {

QIcon ProgramIcon() {
  QSvgRenderer renderer{QByteArray(kProgramIconSvg)};
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    // A new QPixmap starts with undefined pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace tarmek
