/*
 * Turns byte counts into the capacity figures a medium's panel shows. DisplayAmount picks
 * gigabytes or megabytes and rounds down to a tenth, MakeCapacityView builds the shown amount and
 * the gauge's used width from it, and FormatOneDecimal puts such a value into a label text.
 */
#include "session/capacity.h"

#include <cstdio>
#include <cstdlib>

namespace sonabrix {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Subtracted before "%.1f" rounds, so the shown value is rounded down to a tenth.
constexpr double kRoundDown = 0.04999999;

}  // namespace

double DisplayAmount(std::uint64_t bytes, bool* gigabytes) {
    bool gb = bytes >= kGiB;
    double value = static_cast<double>(bytes) / static_cast<double>(gb ? kGiB : kMiB);
    // For exactly 1 GiB: 1.0 - 0.04999999 = 0.95000001, which still prints "1.0"; 1.98 MiB becomes
    // 1.93 and prints "1.9".
    value -= kRoundDown;
    if (value < 0)
        value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    if (gigabytes)
        *gigabytes = gb;
    // The rounded-down value is returned, so printing it again with "%.1f" shows the same digits.
    return std::strtod(text, nullptr);
}

CapacityView MakeCapacityView(std::uint64_t total, std::uint64_t free) {
    CapacityView v;
    v.total = total;
    // Free is capped at total so the used width never goes below zero.
    v.free = free > total ? total : free;
    v.value = DisplayAmount(v.free, &v.gigabytes);
    std::uint64_t totalMb = total / kMiB;
    std::uint64_t freeMb = v.free / kMiB;
    // Whole mebibytes and integer division: with 1000 MiB total and 250 free, a quarter of the
    // gauge is free. Under 1 MiB total gives no free width, so the gauge is full.
    std::uint64_t freeWidth = totalMb == 0 ? 0 : freeMb * kGaugeWidth / totalMb;
    v.usedWidth = kGaugeWidth - static_cast<int>(freeWidth);
    return v;
}

std::string FormatOneDecimal(const std::string& format, double value) {
    static const std::string kConversion = "%.1f";
    // Only the first "%.1f" is replaced; a format without it comes back unchanged, and other
    // percent signs stay literal.
    std::size_t at = format.find(kConversion);
    if (at == std::string::npos)
        return format;
    char number[64];
    std::snprintf(number, sizeof number, "%.1f", value);
    return format.substr(0, at) + number + format.substr(at + kConversion.size());
}

}  // namespace sonabrix
