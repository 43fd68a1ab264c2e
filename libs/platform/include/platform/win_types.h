// The fixed-size integer names the Windows facilities use, so that code ported from the
// system's documents keeps its declarations. All are exact-width types.
#pragma once

#include <cstdint>

namespace plat {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using QWORD = std::uint64_t;
using ULONGLONG = std::uint64_t;

}  // namespace plat
