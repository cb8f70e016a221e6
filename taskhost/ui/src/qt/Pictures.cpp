// The scheduler's own small pictures, drawn here so the program needs no image files for them: the
// window and notification-area icon (a clock face) and the completion alert (a clock with a tick).
#include "ui/Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace taskhost::ui {

namespace {

QPixmap Clock(int size, bool withTick) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const double s = size / 32.0;
  g.setPen(QPen(QColor(0, 0, 128), 2 * s));
  g.setBrush(QColor(255, 255, 224));
  g.drawEllipse(QRectF(2 * s, 2 * s, 28 * s, 28 * s));
  g.setPen(QPen(QColor(0, 0, 128), 2.5 * s, Qt::SolidLine, Qt::RoundCap));
  g.drawLine(QPointF(16 * s, 16 * s), QPointF(16 * s, 7 * s));
  g.drawLine(QPointF(16 * s, 16 * s), QPointF(23 * s, 16 * s));
  if (withTick) {
    g.setPen(QPen(QColor(0, 160, 0), 4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(14 * s, 24 * s);
    tick.lineTo(19 * s, 29 * s);
    tick.lineTo(30 * s, 17 * s);
    g.setBrush(Qt::NoBrush);
    g.drawPath(tick);
  }
  return p;
}

}  // namespace

QIcon SchedulerIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) icon.addPixmap(Clock(size, false));
  return icon;
}

QPixmap AlertPicture() { return Clock(32, true); }

}  // namespace taskhost::ui
