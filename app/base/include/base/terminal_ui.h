// The UI port of programs without a window system: each message box goes to stderr as
// "[caption] text" in UTF-8 and gets the answer of nobody choosing (the button that
// declines, OK for a box with only OK).
#pragma once

#include <memory>

#include "platform/ui_port.h"

namespace sonabrix {

std::shared_ptr<plat::UiPort> MakeTerminalUi();

}  // namespace sonabrix
