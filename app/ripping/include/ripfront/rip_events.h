// The ripping library's events as window messages of the main window. The library calls the
// callback on its player thread; the callback only copies the event's data and posts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/messages.h"

namespace sonabrix {

// Event codes of the library and the messages they become.
inline constexpr std::uint32_t kEvCdMediaChange = 110;
inline constexpr std::uint32_t kEvPlayerRedocked = 120;
inline constexpr std::uint32_t kEvUnused130 = 130;
inline constexpr std::uint32_t kEvTrackRipping = 210;
inline constexpr std::uint32_t kEvTrackRippingDone = 220;
inline constexpr std::uint32_t kEvWmaToWaveStart = 230;
inline constexpr std::uint32_t kEvWmaToWaveDone = 240;
inline constexpr std::uint32_t kEvWaveToMavo2Start = 250;
inline constexpr std::uint32_t kEvWaveToMavo2Done = 260;
inline constexpr std::uint32_t kEvRippingFinished = 270;
inline constexpr std::uint32_t kEvRippingCancelled = 280;
inline constexpr std::uint32_t kEvRippingError = 290;

inline constexpr plat::UINT WM_RIP_CDMEDIACHANGE = 0x800A;  // wParam low 16 bits: drive, 0xFFFF
inline constexpr plat::UINT WM_RIP_PLAYERREDOCKED = 0x800B;
inline constexpr plat::UINT WM_RIP_TRACKRIPPING = 0x800C;
inline constexpr plat::UINT WM_RIP_TRACKRIPPINGDONE = 0x800D;
inline constexpr plat::UINT WM_RIP_WMATOWAVESTART = 0x800E;
inline constexpr plat::UINT WM_RIP_WMATOWAVEDONE = 0x800F;
inline constexpr plat::UINT WM_RIP_WAVETOMAVO2START = 0x8010;
inline constexpr plat::UINT WM_RIP_WAVETOMAVO2DONE = 0x8011;
inline constexpr plat::UINT WM_RIP_FINISHED = 0x8012;
inline constexpr plat::UINT WM_RIP_CANCELLED = 0x8013;
inline constexpr plat::UINT WM_RIP_ERROR = 0x8014;
inline constexpr plat::UINT WM_RIP_UNUSED = 0x8015;
inline constexpr plat::UINT WM_RIP_FIRST = WM_RIP_CDMEDIACHANGE;
inline constexpr plat::UINT WM_RIP_LAST = WM_RIP_UNUSED;
inline constexpr int kDriveSetChanged = 0xFFFF;

// The ripping status record that comes with the events 210 to 290 (six 32-bit values).
using RipStatusBlock = std::array<std::int32_t, 6>;

// The message for an event code; 0 for a code that is dropped.
plat::UINT RipEventMessage(std::uint32_t code);
// True for the messages whose lParam is a heap copy of the status record.
constexpr bool CarriesStatusBlock(plat::UINT msg) {
    return msg >= WM_RIP_TRACKRIPPING && msg <= WM_RIP_ERROR;
}

// The library's event callback. `context` is the main window's handle. Events 210 to 290 get a
// heap copy of the 24 bytes at `data` (freed by the message's handler, or here when the post
// fails); others pass `data` on as it is.
void RipEventCallback(void* handle, std::uint32_t code, std::int32_t value, void* data,
                      void* context);

// Takes the heap block of a message that carries one (nullptr otherwise).
std::unique_ptr<RipStatusBlock> TakeStatusBlock(plat::UINT msg, plat::LPARAM lParam);

}  // namespace sonabrix
