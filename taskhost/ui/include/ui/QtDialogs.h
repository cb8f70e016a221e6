// The dialog host of the scheduler's windows: the one every program of the group with windows shares.
#pragma once

#include "dialogs/qt_host.h"

namespace taskhost::ui {

using dialogs::DialogText;
using dialogs::QtDialogsHost;

}  // namespace taskhost::ui
