// Between the platform clock and the message queues, inside the platform library.
#pragma once

#include <cstdint>

namespace plat::internal {

bool ManualClockInstalled();
bool ManualClockAutoAdvance();
// Moves an installed manual clock to `ms` when that is later; no effect on the real clock.
void AdvanceManualClockTo(std::uint64_t ms);

// Defined by the message queues: wakes every waiting thread so it looks at the clock again.
void WakeAllQueues();

}  // namespace plat::internal
