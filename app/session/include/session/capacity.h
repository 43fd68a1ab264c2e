// How a capacity answer of the dictionary is shown: the free-space label (string 158 in MB or
// 323 in GB, rounded down to a tenth) and the used part of the 310-pixel gauge.
#pragma once

#include <cstdint>
#include <string>

#include "res/strings.h"

namespace sonabrix {

inline constexpr int kGaugeWidth = 310;

struct CapacityView {
    std::uint64_t total = 0;
    std::uint64_t free = 0;  // never more than total
    bool gigabytes = false;  // free >= 2^30: the value counts GB, else MB
    double value = 0;        // free in MB or GB, rounded down to a tenth
    int usedWidth = kGaugeWidth;

    int FormatId() const { return gigabytes ? res::IDS_CAPACITY_GB : res::IDS_CAPACITY_MB; }
};

// Free space above the total is taken as the total. A total below 1 MiB draws an all-used
// gauge.
CapacityView MakeCapacityView(std::uint64_t total, std::uint64_t free);

// The value of `bytes` as the labels show it: GB from 2^30 bytes on, else MB, rounded down to
// a tenth; `gigabytes` tells which.
double DisplayAmount(std::uint64_t bytes, bool* gigabytes);

// A format text with one "%.1f" (the string-table formats 158 and 323) with the value put in.
std::string FormatOneDecimal(const std::string& format, double value);

}  // namespace sonabrix
