// The name of a ripped track's file from a file-detail text and the disc's titles (from the
// registry, the CD text and the user's edits, so anything): whatever they hold, the name is
// one harmless component of at most 200 bytes of valid UTF-8 - no separator, no "..", no
// control character, no leading dot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "player/preferences.h"
#include "testsupport/fuzz_support.h"

namespace {

using testsupport::Check;

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192)
        return 0;
    // First byte: the track number; the rest: file detail, title, artist, album, split at
    // zero bytes.
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(4);
    player::TrackNaming track;
    track.trackNumber = 1 + data[0] % 99;
    track.title = parts[1];
    track.artist = parts[2];
    track.album = parts[3];

    for (player::FileNameField f : player::MarkedFileNameFields(parts[0]))
        Check(static_cast<int>(f) >= 0 && static_cast<int>(f) <= 5);
    const std::string name = player::TrackFileBaseName(parts[0], track);
    Check(!name.empty() && name.size() <= 200);
    Check(ValidUtf8(name));
    Check(name[0] != '.');
    Check(name != "." && name != "..");
    for (char c : name)
        Check(c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    return 0;
}
