// Error codes of the program (0xE001xxxx) and of the ripping library (0xE002xxxx), and the
// message texts they are shown with.
#pragma once

#include <cstdint>
#include <string>

namespace sonabrix {

// The program's own codes.
inline constexpr std::uint32_t kErrBackupCopy = 0xE0010001;          // copying a file failed
inline constexpr std::uint32_t kErrBackupCreateFolder = 0xE0010002;  // backup folder not made
inline constexpr std::uint32_t kErrBackupNoSource = 0xE0010003;      // nothing to back up
inline constexpr std::uint32_t kErrRestoreNoBackup = 0xE0010004;
inline constexpr std::uint32_t kErrRestoreNoFolderToDelete = 0xE0010005;
inline constexpr std::uint32_t kErrRestoreDeleteFailed = 0xE0010006;
inline constexpr std::uint32_t kErrRipWorkFolder = 0xE0010007;  // rip work folder not made
inline constexpr std::uint32_t kErrNoCdDrive = 0xE0010008;      // no CD/DVD drive at all
inline constexpr std::uint32_t kCopyCancelled = 0x60010001;     // not an error: no code shown

// True when the code is negative as a signed 32-bit value (an error that is shown with its
// number).
constexpr bool IsErrorCode(std::uint32_t code) {
    return (code & 0x80000000u) != 0;
}

// The message text (ANSI) for an error code; string 299 for every code the table lacks.
std::string ErrorTextFor(std::uint32_t code);

// Appends string 315 ("\r\n（错误代码: %08X）") formatted with the code, when the code is an
// error (IsErrorCode); leaves the text alone otherwise.
void AppendErrorCode(std::string& text, std::uint32_t code);

// ErrorTextFor with AppendErrorCode applied: the text of an error box.
std::string ErrorMessageFor(std::uint32_t code);

}  // namespace sonabrix
