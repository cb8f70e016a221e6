// The scheduler's window icon and its completion-alert picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace taskhost::ui {

QIcon SchedulerIcon();
QPixmap AlertPicture();

}  // namespace taskhost::ui
