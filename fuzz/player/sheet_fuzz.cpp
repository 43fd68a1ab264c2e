// ParseCueSheet / ParseTocFile and ResolveDiscLayout on arbitrary text. The first byte picks
// the parser (low bit) and a seed for the made-up file lengths; the rest is the sheet. Either
// an error with a line within the text, or a layout whose tracks are in order and inside the
// disc.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/disc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) {
        return 0;
    }
    const bool toc = data[0] & 1;
    const uint64_t lengthSeed = data[0] >> 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    int lines = 1;
    for (char c : text) {
        lines += c == '\n';
    }
    player::DiscSheet sheet;
    player::SheetError error;
    const bool parsed = toc ? player::ParseTocFile(text, "/fuzz", &sheet, &error)
                            : player::ParseCueSheet(text, "/fuzz", &sheet, &error);
    if (!parsed) {
        if (error.line < 0 || error.line > lines || error.message.empty()) {
            std::abort();
        }
        return 0;
    }
    // File lengths made up from the name, so no disk is touched; some files are "missing".
    auto length = [lengthSeed](const std::filesystem::path& p, player::SampleFormat, uint64_t* out,
                               std::string* reason) {
        const size_t h = std::hash<std::string>()(p.string()) ^ lengthSeed;
        if (h % 11 == 0) {
            *reason = "no such file";
            return false;
        }
        *out = (h % 200000) * ((h >> 20) % 2 ? 4 : 1);
        return true;
    };
    player::DiscLayout disc;
    if (!player::ResolveDiscLayout(sheet, length, &disc, &error)) {
        if (error.line < 0 || error.line > lines) {
            std::abort();
        }
        return 0;
    }
    int32_t last = -1;
    for (const auto& t : disc.tracks) {
        if (t.start <= last || t.length <= 0 || t.start + t.length > disc.leadOut) {
            std::abort();
        }
        last = t.start;
    }
    (void)player::McdiText(disc);
    return 0;
}
