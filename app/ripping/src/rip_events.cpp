/*
 * Turns the rip library's event codes into window messages and posts them to the window given as
 * the callback context, so library events are handled by that window's message loop. Codes with no
 * mapping are dropped. For messages that carry a status block, the library's record is copied into
 * a heap block and posted with the message, which then owns it. The receiver takes ownership back
 * with TakeStatusBlock.
 */
#include "ripfront/rip_events.h"

#include <cstring>

namespace sonabrix {

// Any code without a case maps to 0, which RipEventCallback treats as "do not forward".
plat::UINT RipEventMessage(std::uint32_t code) {
    switch (code) {
        case kEvCdMediaChange:
            return WM_RIP_CDMEDIACHANGE;
        case kEvPlayerRedocked:
            return WM_RIP_PLAYERREDOCKED;
        case kEvUnused130:
            return WM_RIP_UNUSED;
        case kEvTrackRipping:
            return WM_RIP_TRACKRIPPING;
        case kEvTrackRippingDone:
            return WM_RIP_TRACKRIPPINGDONE;
        case kEvWmaToWaveStart:
            return WM_RIP_WMATOWAVESTART;
        case kEvWmaToWaveDone:
            return WM_RIP_WMATOWAVEDONE;
        case kEvWaveToMavo2Start:
            return WM_RIP_WAVETOMAVO2START;
        case kEvWaveToMavo2Done:
            return WM_RIP_WAVETOMAVO2DONE;
        case kEvRippingFinished:
            return WM_RIP_FINISHED;
        case kEvRippingCancelled:
            return WM_RIP_CANCELLED;
        case kEvRippingError:
            return WM_RIP_ERROR;
        default:
            return 0;
    }
}

// The first argument is ignored, and context must be the window handle that was registered with
// the library.
void RipEventCallback(void*, std::uint32_t code, std::int32_t value, void* data, void* context) {
    const plat::UINT msg = RipEventMessage(code);
    if (msg == 0)
        return;
    auto window = static_cast<plat::HWND>(context);
    // The value is first made unsigned 32-bit, so -1 becomes 0xFFFFFFFF instead of sign-extending
    // to a full-width WPARAM.
    const plat::WPARAM wParam = static_cast<plat::WPARAM>(static_cast<std::uint32_t>(value));
    if (!CarriesStatusBlock(msg)) {
        plat::PostMessage(window, msg, wParam, reinterpret_cast<plat::LPARAM>(data));
        return;
    }
    // The library's record is valid only during this call.
    auto block = std::make_unique<RipStatusBlock>();
    // With null data nothing is copied, and the new block is posted as it was made.
    if (data)
        std::memcpy(block->data(), data, sizeof(RipStatusBlock));
    // If posting fails, the unique_ptr still owns the block and frees it on return, so it does not
    // leak.
    if (plat::PostMessage(window, msg, wParam, reinterpret_cast<plat::LPARAM>(block.get())))
        block.release();  // the message owns it now
}

// Take the block once per message: a second call would put the same pointer in two owners.
std::unique_ptr<RipStatusBlock> TakeStatusBlock(plat::UINT msg, plat::LPARAM lParam) {
    if (!CarriesStatusBlock(msg) || lParam == 0)
        return nullptr;
    return std::unique_ptr<RipStatusBlock>(reinterpret_cast<RipStatusBlock*>(lParam));
}

}  // namespace sonabrix
