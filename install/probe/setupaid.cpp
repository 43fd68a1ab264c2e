/*
 * Answers the installer probe by trying to create the main program's single-instance mutex: an
 * existing name means it runs, a new one means it does not.
 */
#include "setupaid/setupaid.h"

#include "platform/mutex.h"
#include "platform/win_error.h"

extern "C" uint32_t dllQuorinStartedCheck(uint32_t flag, const uint32_t* value, uint32_t) {
    if (flag == 0 || value == nullptr || *value != 1)
        return SETUPAID_REFUSED;
    plat::NamedMutex mutex;
    // The create call is the test itself, so any error other than these two counts as a failed
    // check.
    switch (plat::CreateNamedMutex("SONABRIX_UNIQUE", &mutex)) {
        case plat::ERROR_ALREADY_EXISTS:
            return SETUPAID_RUNNING;
        case plat::ERROR_SUCCESS:
            return SETUPAID_NOT_RUNNING;  // the handle closes here, so the name goes again
        default:
            return SETUPAID_REFUSED;
    }
}
