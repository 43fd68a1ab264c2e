// CWmaToWaveConverter: decodes a lossless rip (FLAC, what the player's lossless record mode
// writes) into a WAV file with the fixed 44-byte header of a CD rip, for the encoder.
#ifndef RIPPING_WMA_TO_WAVE_H
#define RIPPING_WMA_TO_WAVE_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace tavik {

// System result codes of the converter (negative on failure, as HRESULTs are).
inline constexpr int32_t kConvOk = 0;
inline constexpr int32_t kConvFailed = static_cast<int32_t>(0x80004005);        // E_FAIL
inline constexpr int32_t kConvBadArgument = static_cast<int32_t>(0x80070057);   // E_INVALIDARG
inline constexpr int32_t kConvNotSupported = static_cast<int32_t>(0x80070032);  // network streams
inline constexpr int32_t kConvBadFormat = static_cast<int32_t>(0x8007000D);     // not a CD rip
inline constexpr int32_t kConvCannotWrite = static_cast<int32_t>(0x8007001D);
inline constexpr int32_t kConvCancelled = static_cast<int32_t>(0x800704C7);  // ERROR_CANCELLED
inline constexpr int32_t kConvNotOpen = static_cast<int32_t>(0x80070015);

// The header: "RIFF", size, "WAVE", "fmt " 16, PCM, 2 channels, 44100 Hz, 176400 bytes per
// second, block align 4, 16 bits, "data", size. Both sizes are patched when the data is in.
inline constexpr size_t kWaveHeaderSize = 44;
void WriteCdWaveHeader(uint8_t out[kWaveHeaderSize], uint32_t dataSize);

class CWmaToWaveConverter {
  public:
    CWmaToWaveConverter();
    ~CWmaToWaveConverter();
    CWmaToWaveConverter(const CWmaToWaveConverter&) = delete;
    CWmaToWaveConverter& operator=(const CWmaToWaveConverter&) = delete;

    // Opens the ripped file. Refuses an empty path, a "http" URL (network streams are not
    // supported), a file that is not FLAC and a stream that is not 44.1 kHz stereo 16-bit
    // (the fixed header would mislabel it).
    int32_t Open(const std::filesystem::path& path);
    // Decodes the whole stream into `outputPath`. Between blocks it calls `between` (yield,
    // re-dock) and stops with kConvCancelled once `cancelled` returns true. A failed or
    // cancelled conversion removes the partial output.
    int32_t Convert(const std::filesystem::path& outputPath,
                    const std::function<bool()>& cancelled = {},
                    const std::function<void()>& between = {});
    int32_t Close();

  private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace tavik

#endif  // RIPPING_WMA_TO_WAVE_H
