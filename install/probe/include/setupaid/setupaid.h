// setupaid: the probe an installer calls to learn whether the main program runs.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SETUPAID_NOT_RUNNING 1  // the main program is not running
#define SETUPAID_REFUSED 2      // bad arguments, or the check itself failed
#define SETUPAID_RUNNING 3      // the main program is running

// Checks whether the main program runs, by its single-instance mutex "SONABRIX_UNIQUE".
// `flag` must be non-zero and `value` must point to 1; otherwise, or when the check cannot
// be made, the result is SETUPAID_REFUSED and the mutex is not touched. `reserved` is
// ignored. Exported by name; the handle to the mutex is closed again before returning.
__attribute__((visibility("default"))) uint32_t dllQuorinStartedCheck(uint32_t flag,
                                                                      const uint32_t* value,
                                                                      uint32_t reserved);

#ifdef __cplusplus
}
#endif
