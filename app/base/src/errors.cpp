/*
 * Maps numeric error codes to localized message text and can append the code itself. StringFor
 * picks a string resource for each code, ErrorTextFor loads that string, and ErrorMessageFor joins
 * the text with the formatted code that AppendErrorCode adds.
 */
#include "base/errors.h"

#include <algorithm>
#include <cstdio>

#include "res/strings.h"

namespace sonabrix {
namespace {

// Several codes share one message. Any code that is neither listed nor in the range below gets the
// generic player-initialization message.
int StringFor(std::uint32_t code) {
    switch (code) {
        case kErrBackupCopy:
        case kErrBackupCreateFolder:
        case kErrBackupNoSource:
            return res::IDS_BACKUP_FAILED;
        case kErrRipWorkFolder:
            return res::IDS_WORK_FOLDER_NOT_MADE;
        case kErrNoCdDrive:
            return res::IDS_NO_CD_DRIVE;
        case 0xE0020001:
            return res::IDS_VERSION_MISMATCH;
        case 0xE0020002:
            return res::IDS_RIPPING_LIBRARY_IN_USE;
        case 0xE0020003:
            return res::IDS_PLAYER_RUNNING;
        case 0xE0020004:
        case 0xE0020023:
            return res::IDS_PLAYER_VERSION_NEEDED;
        case 0xE0020005:
            return res::IDS_REGISTRY_ERROR;
        case 0xE0020011:
        case 0xE002001A:
        case 0xE002001C:
            return res::IDS_WORK_FOLDER_DENIED;
        case 0xE0020013:
        case 0xE002001E:
            return res::IDS_APP_DATA_FOLDER_FAILED;
        case 0xE0020014:
            return res::IDS_APP_DATA_FOLDER_DENIED;
        case 0xE002001B:
        case 0xE002001D:
            return res::IDS_PLAYER_FOLDER_DENIED;
        case 0xE0020026:
        case 0xE0020029:
            return res::IDS_OUT_OF_MEMORY;
        case 0xE002002C:
        case 0xE002004C:
            return res::IDS_PLAYER_PARTS_FAILED;
        case 0xE002004A:
            return res::IDS_DRIVE_INFO_FAILED;
        default:
            break;
    }
    // Every code in this closed range shares the player-parts message with the two listed cases.
    // For example, 0xE0020030 falls inside it.
    if (code >= 0xE002002F && code <= 0xE0020038)
        return res::IDS_PLAYER_PARTS_FAILED;
    return res::IDS_PLAYER_INIT_FAILED;
}

}  // namespace

std::string ErrorTextFor(std::uint32_t code) {
    return res::LoadString(StringFor(code));
}

void AppendErrorCode(std::string& text, std::uint32_t code) {
    // Codes that IsErrorCode rejects leave the text unchanged.
    if (!IsErrorCode(code))
        return;
    std::string format = res::LoadString(res::IDS_ERROR_CODE_FORMAT);
    char buffer[128];
    // snprintf returns the length it would have written. When the formatted code is longer than
    // the buffer, the min below keeps the append within the 127 bytes actually stored.
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned>(code));
    if (n > 0)
        text.append(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string ErrorMessageFor(std::uint32_t code) {
    std::string text = ErrorTextFor(code);
    AppendErrorCode(text, code);
    return text;
}

}  // namespace sonabrix
