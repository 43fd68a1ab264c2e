// Check byte of a frame: CRC-16/XMODEM (polynomial 0x1021, initial value 0, most significant
// bit first, no reflection, no final XOR) folded into one byte.
#pragma once

#include <cstdint>

namespace mavo2 {

uint16_t Crc16Xmodem(const uint8_t* data, int32_t length);

// High byte of the CRC XOR its low byte.
uint8_t FrameCheckByte(const uint8_t* data, int32_t length);

}  // namespace mavo2
