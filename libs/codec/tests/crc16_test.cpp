// The frame check byte: CRC-16/XMODEM folded into one byte.
#include "crc16.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mavo2 {
namespace {

TEST(Crc16Test, XmodemCheckValueAndFolding) {
    const char* text = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The catalogued check value of CRC-16/XMODEM.
    EXPECT_EQ(Crc16Xmodem(bytes, 9), 0x31C3);
    EXPECT_EQ(FrameCheckByte(bytes, 9), 0x31 ^ 0xC3);
    EXPECT_EQ(Crc16Xmodem(bytes, 0), 0);
    EXPECT_EQ(FrameCheckByte(bytes, 0), 0);
    const uint8_t one = 0x01;
    EXPECT_EQ(Crc16Xmodem(&one, 1), 0x1021);
}

}  // namespace
}  // namespace mavo2
