// The front end's RipLibrary on tavik_cn; its events come through RipEventCallback with the
// main window as context.
#pragma once

#include <memory>

#include "ripfront/rip_library.h"

namespace sonabrix {

std::unique_ptr<RipLibrary> MakeTavikLibrary();

}  // namespace sonabrix
