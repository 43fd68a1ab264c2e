/*
 * Translates a POSIX errno value into the closest Win32 error code, so callers written against
 * Win32 codes can test failures that come from POSIX calls.
 */
#include "platform/win_error.h"

#include <cerrno>

namespace plat {

DWORD WinErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // the file size limit: as good as a full disk for the writer
            return ERROR_DISK_FULL;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EBUSY:
        case ETXTBSY:
            return ERROR_BUSY;
        // On many systems EWOULDBLOCK has the same value as EAGAIN, so this single label also
        // catches EAGAIN there.
        case EWOULDBLOCK:
            return ERROR_LOCK_VIOLATION;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        case EILSEQ:
            return ERROR_NO_UNICODE_TRANSLATION;
        // Any errno not listed becomes ERROR_INVALID_FUNCTION, so a nonzero err never yields
        // ERROR_SUCCESS.
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace plat
