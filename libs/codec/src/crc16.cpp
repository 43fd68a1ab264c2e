/*
 * Builds the CRC-16/XMODEM table at compile time and computes the CRC one byte at a time through
 * it; FrameCheckByte folds the 16-bit result into the single check byte of a frame.
 */
#include "crc16.h"

#include <array>

namespace mavo2 {
namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        // The byte sits in the high half, so the eight steps take its bits most significant first.
        uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
        }
        table[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t Crc16Xmodem(const uint8_t* data, int32_t length) {
    uint32_t crc = 0;
    for (int32_t i = 0; i < length; ++i) {
        // The mask keeps crc at 16 bits, since the shift by 8 grows it.
        crc = ((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFFu]) & 0xFFFFu;
    }
    return static_cast<uint16_t>(crc);
}

uint8_t FrameCheckByte(const uint8_t* data, int32_t length) {
    const uint16_t crc = Crc16Xmodem(data, length);
    return static_cast<uint8_t>((crc >> 8) ^ (crc & 0xFFu));
}

}  // namespace mavo2
