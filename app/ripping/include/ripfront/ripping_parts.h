// The ripping front end as the main dialog's parts: the library's start, the CD store and its
// poll, the drive selection and the router of the ripping messages and commands, all on one
// RipFrontEnd.
#pragma once

#include <memory>

#include "base/parts.h"
#include "ripfront/rip_front_end.h"

namespace sonabrix {

struct RippingParts {
    std::shared_ptr<RipFrontEnd> frontEnd;
    std::unique_ptr<RippingStart> start;
    std::unique_ptr<CdInfoStore> store;
    std::unique_ptr<DriveSelection> drive;
    std::unique_ptr<RippingRouter> router;
};

// `library` null: tavik_cn.
RippingParts MakeRippingParts(MainWindow& window, CQuorinLibLog& log, RipFrontEnd::Hooks hooks,
                              std::unique_ptr<RipLibrary> library = nullptr);

}  // namespace sonabrix
