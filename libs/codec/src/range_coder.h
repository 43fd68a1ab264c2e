// Carry-less, byte-oriented range coder with adaptive frequency models, its decoder, and a
// byte-counting twin of the encoder that estimates sizes without writing.
//
// All interval arithmetic is unsigned 32-bit with wrap-around; the top threshold is 2^24 and the
// bottom threshold is given at start (the codec always passes 1024). The bytes are exactly what
// the dictionary's decoder expects, so nothing here may change a single output byte.
#pragma once

#include <array>
#include <cstdint>

namespace mavo2 {

// Model numbers and what they carry. Every model starts with all counts 1 and is rebuilt at the
// start of each encode or decode call; counts are never rescaled.
enum ModelNumber : int32_t {
    kModelLowLevels = 0,     // 23 symbols: level indices of bins 2..17
    kModelMiddleLevels = 1,  // 13 symbols: level indices of bins 18..123
    kModelHighLevels = 2,    // 9 symbols: level indices of bins 124..207
    kModelExponent = 3,      // 5 symbols: band exponents 0..4
    kModelShift = 10,        // 7 symbols: input shift 0..6
    kModelScale = 11,        // 8 symbols: scale index 0..7
    kModelFlag = 12,         // 2 symbols: selection flags
};

// Alphabet size of a model number, 0 for numbers outside the catalogue.
int32_t ModelSymbols(int32_t model);

// The renormalisation threshold every caller of the codec passes.
constexpr uint32_t kCoderBottom = 1024;

// Coder return values.
constexpr int32_t kCoderOk = 1;
constexpr int32_t kCoderFull = -1;     // encoder or counter out of room
constexpr int32_t kCoderInvalid = -3;  // decoder input is not a valid code stream

// An adaptive frequency model: freq[s] counts symbol s, cum[] are its running sums.
struct AdaptiveModel {
    static constexpr int kMaxSymbols = 23;

    int32_t symbols = 0;
    uint32_t total = 0;
    std::array<uint16_t, kMaxSymbols> freq{};
    std::array<uint32_t, kMaxSymbols + 1> cum{};

    // All counts 1, so total = n.
    void Reset(int32_t n);
    // Counts one more occurrence of s.
    void Update(uint32_t s) {
        ++freq[s];
        // cum[i] + 1 for i = s + 1..n, over a fixed trip count so the loop carries no branch that
        // depends on the symbol.
        for (int32_t i = 1; i <= symbols; ++i) {
            cum[i] += static_cast<uint32_t>(i) > s;
        }
        ++total;
    }
};

class RangeCoder {
  public:
    // Starts encoding into out[0..capacity-1]. capacity may be 0 or negative (nothing fits).
    void StartEncoding(uint8_t* out, int32_t capacity, uint32_t bottom);

    // Codes symbols[0..count-1] (each below the model's alphabet size) with a fresh model of the
    // given number. Returns kCoderOk, or kCoderFull when the buffer ran out (the bytes written
    // so far stay). A count of 0 or less does nothing and returns kCoderOk.
    int32_t Encode(int32_t model, const uint16_t* symbols, int32_t count);

    // Writes the four bytes of low, most significant first. Returns the total number of bytes
    // written, or kCoderFull when fewer than four bytes of room remain. Start again before the
    // next use.
    int32_t FinishEncoding();

    // Bytes emitted (or counted) since the start of encoding.
    int32_t BytesWritten() const { return written_; }

    // Starts decoding in[0..length-1]: shifts up to four bytes into code (fewer when the input is
    // shorter).
    void StartDecoding(const uint8_t* in, int32_t length, uint32_t bottom);

    // Decodes count symbols with a fresh model of the given number into symbols[]. Returns
    // kCoderOk, or kCoderInvalid when the input is not a valid code stream. A count of 0 or less
    // does nothing and returns kCoderOk.
    int32_t Decode(int32_t model, uint16_t* symbols, int32_t count);

    // Bytes read since the start of decoding; equals what the encoder wrote for the same symbols.
    int32_t BytesConsumed() const { return initialLength_ - limit_; }

    // Symbols decoded by the last Decode call.
    int32_t SymbolsDecoded() const { return decoded_; }

    // Sets the three counting models (level models 0, 1, 2) back to counts of 1. The frame packer
    // does this once per frame; they then adapt across all counting calls of that frame.
    void ResetCountingModels();

    // Runs symbols[0..count-1] through the encoder's arithmetic with counting model 0, 1 or 2,
    // after StartEncoding: no byte is stored, only the byte count grows. Returns kCoderOk, or
    // kCoderFull when the count reached the capacity given at start.
    int32_t Count(int32_t model, const uint16_t* symbols, int32_t count);

  private:
    // The symbol loops, specialised by alphabet size so that the model's loops have fixed trip
    // counts.
    template <bool kStore, int32_t kSymbols>
    int32_t EncodeSymbols(AdaptiveModel& model, const uint16_t* symbols, int32_t count);
    template <bool kStore>
    int32_t EncodeSymbols(AdaptiveModel& model, const uint16_t* symbols, int32_t count);
    template <int32_t kSymbols>
    int32_t DecodeSymbols(uint16_t* symbols, int32_t count);

    uint32_t low_ = 0;
    uint32_t range_ = 0;
    uint32_t bottom_ = kCoderBottom;
    uint8_t* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    int32_t limit_ = 0;
    int32_t written_ = 0;
    uint32_t code_ = 0;
    int32_t initialLength_ = 0;
    int32_t decoded_ = 0;
    AdaptiveModel model_;
    std::array<AdaptiveModel, 3> countingModels_;
};

}  // namespace mavo2
