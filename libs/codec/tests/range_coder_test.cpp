// The range coder, its decoder and its byte-counting twin.
#include "range_coder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

namespace mavo2 {
namespace {

// Encodes one call with a fresh coder into a 1024-byte buffer and trims it to the length
// FinishEncoding reports, checking both steps as it goes.
std::vector<uint8_t> EncodeOne(int32_t model, const std::vector<uint16_t>& symbols) {
    std::vector<uint8_t> out(1024);
    RangeCoder coder;
    coder.StartEncoding(out.data(), static_cast<int32_t>(out.size()), kCoderBottom);
    EXPECT_EQ(coder.Encode(model, symbols.data(), static_cast<int32_t>(symbols.size())), kCoderOk);
    const int32_t length = coder.FinishEncoding();
    EXPECT_GT(length, 0);
    out.resize(length);
    return out;
}

// One call's model and symbols, with the exact bytes a fresh coder must produce for them.
struct KnownStream {
    int32_t model;
    std::vector<uint16_t> symbols;
    std::vector<uint8_t> bytes;
};

// Worked out step by step from the coder's arithmetic with a separate model of it, not with
// this implementation. The last case passes through the bottom renormalisation loop.
const std::vector<KnownStream>& KnownStreams() {
    static const std::vector<KnownStream> streams = {
        {kModelFlag, {0}, {0x00, 0x00, 0x00, 0x00}},
        {kModelFlag, {1}, {0x7F, 0xFF, 0xFF, 0xFF}},
        {kModelShift, {6}, {0xDB, 0x6D, 0xB6, 0xD8}},
        {kModelScale, {7}, {0xDF, 0xFF, 0xFF, 0xF9}},
        {kModelLowLevels,
         {22, 0, 11, 11, 5, 17, 22, 22, 1, 3},
         {0xF5, 0x19, 0xE1, 0x40, 0xC1, 0x92, 0x90, 0x05, 0x00}},
        {kModelExponent,
         {4, 4, 4, 0, 1, 2, 3, 4, 0, 0, 0, 2},
         {0xF8, 0xEF, 0x88, 0xD2, 0xB2, 0x8D, 0x80}},
        {kModelExponent,
         {4, 0, 3, 3, 0, 3, 0, 1, 1, 1, 2, 0, 1, 3, 1, 3, 0, 1, 2, 3, 4, 0, 1, 0, 0, 0, 3},
         {0xD2, 0x52, 0x53, 0xFF, 0xFE, 0x4E, 0xBF, 0xEF, 0xAF, 0xD1, 0x63}},
    };
    return streams;
}

TEST(RangeCoderTest, KnownStreamsEncodeAndDecodeExactly) {
    for (const KnownStream& s : KnownStreams()) {
        SCOPED_TRACE(::testing::Message()
                     << "model " << s.model << ", " << s.symbols.size() << " symbols");
        // Encoding must reproduce the bytes exactly, not merely decode back.
        EXPECT_EQ(EncodeOne(s.model, s.symbols), s.bytes);

        RangeCoder decoder;
        decoder.StartDecoding(s.bytes.data(), static_cast<int32_t>(s.bytes.size()), kCoderBottom);
        std::vector<uint16_t> decoded(s.symbols.size());
        EXPECT_EQ(decoder.Decode(s.model, decoded.data(), static_cast<int32_t>(decoded.size())),
                  kCoderOk);
        EXPECT_EQ(decoded, s.symbols);
        // The decoder must stop exactly at the end of the stream: reading past the last byte, or
        // leaving some unread, fails here.
        EXPECT_EQ(decoder.BytesConsumed(), static_cast<int32_t>(s.bytes.size()));
        EXPECT_EQ(decoder.SymbolsDecoded(), static_cast<int32_t>(s.symbols.size()));
    }
}

// An empty finish also gives four bytes, so a single flag adds no byte of its own for either
// value.
TEST(RangeCoderTest, OneFlagAndFinishGiveExactlyFourBytes) {
    for (uint16_t flag : {0, 1}) {
        EXPECT_EQ(EncodeOne(kModelFlag, {flag}).size(), 4u);
    }
}

// Random call sequences over every model: the decoder returns the symbols and consumes exactly
// the bytes the encoder wrote.
TEST(RangeCoderTest, RandomSequencesOfEveryModelRoundTrip) {
    const uint32_t seed = std::random_device{}();
    std::printf("RangeCoderTest.RandomSequences seed %u\n", seed);
    std::mt19937 rng(seed);
    const int32_t models[] = {kModelLowLevels, kModelMiddleLevels, kModelHighLevels, kModelExponent,
                              kModelShift,     kModelScale,        kModelFlag};
    // Each round chains one to eight calls of mixed models in one stream, so the decoder must
    // follow the encoder's state across model changes; a call may hold zero symbols.
    for (int round = 0; round < 300; ++round) {
        struct Call {
            int32_t model;
            std::vector<uint16_t> symbols;
        };
        std::vector<Call> calls(1 + rng() % 8);
        for (Call& call : calls) {
            call.model = models[rng() % 7];
            // ModelSymbols gives the alphabet size, so every symbol lies in [0, n).
            const int32_t n = ModelSymbols(call.model);
            // Skewed as well as uniform symbol choices, so the models adapt in both ways.
            const bool skewed = rng() % 2;
            call.symbols.resize(rng() % 320);
            for (uint16_t& s : call.symbols) {
                // Skewed calls use the middle symbol n/2 three times in four and a uniform choice
                // otherwise.
                s = static_cast<uint16_t>(skewed ? (rng() % 4 == 0 ? rng() % n : n / 2)
                                                 : rng() % n);
            }
        }
        // At most eight calls of 319 symbols; should they ever not fit, the Encode assertion fails
        // rather than the round trip.
        std::vector<uint8_t> buffer(8192);
        RangeCoder coder;
        coder.StartEncoding(buffer.data(), static_cast<int32_t>(buffer.size()), kCoderBottom);
        for (const Call& call : calls) {
            ASSERT_EQ(coder.Encode(call.model, call.symbols.data(),
                                   static_cast<int32_t>(call.symbols.size())),
                      kCoderOk);
        }
        const int32_t written = coder.FinishEncoding();
        // Finishing alone writes four bytes, so any complete stream is at least that long.
        ASSERT_GE(written, 4);

        RangeCoder decoder;
        // Only the bytes written are handed over, so the check below shows the decoder consumed
        // exactly those.
        decoder.StartDecoding(buffer.data(), written, kCoderBottom);
        for (const Call& call : calls) {
            std::vector<uint16_t> decoded(call.symbols.size());
            ASSERT_EQ(
                decoder.Decode(call.model, decoded.data(), static_cast<int32_t>(decoded.size())),
                kCoderOk);
            ASSERT_EQ(decoded, call.symbols) << "seed " << seed << " round " << round;
        }
        ASSERT_EQ(decoder.BytesConsumed(), written) << "seed " << seed << " round " << round;
    }
}

// Zero-count calls change nothing: with one on each side of a five-symbol call, one of them for
// another model, the stream equals that call encoded alone.
TEST(RangeCoderTest, CountZeroDoesNothing) {
    const std::vector<uint16_t> symbols = {3, 1, 4, 1, 2};
    std::vector<uint8_t> out(64);
    RangeCoder coder;
    coder.StartEncoding(out.data(), 64, kCoderBottom);
    EXPECT_EQ(coder.Encode(kModelExponent, symbols.data(), 0), kCoderOk);
    EXPECT_EQ(coder.Encode(kModelExponent, symbols.data(), 5), kCoderOk);
    EXPECT_EQ(coder.Encode(kModelLowLevels, symbols.data(), 0), kCoderOk);
    const int32_t length = coder.FinishEncoding();
    out.resize(length);
    EXPECT_EQ(out, EncodeOne(kModelExponent, symbols));

    RangeCoder decoder;
    decoder.StartDecoding(out.data(), length, kCoderBottom);
    // Prefilled with 99 to show that a zero-count decode writes no symbol.
    uint16_t unused = 99;
    EXPECT_EQ(decoder.Decode(kModelExponent, &unused, 0), kCoderOk);
    EXPECT_EQ(unused, 99);
    // Starting the decoder reads up to four bytes; a zero-count decode reads none beyond them.
    EXPECT_EQ(decoder.BytesConsumed(), std::min<int32_t>(4, length));
}

TEST(RangeCoderTest, DecoderStartsOnFewerThanFourBytes) {
    const uint8_t bytes[3] = {0x00, 0x00, 0x00};
    // Every length here is shorter than the four bytes StartDecoding reads from a longer stream.
    for (int32_t length = 0; length <= 3; ++length) {
        RangeCoder decoder;
        decoder.StartDecoding(bytes, length, kCoderBottom);
        EXPECT_EQ(decoder.BytesConsumed(), length);
        uint16_t flag = 7;
        EXPECT_EQ(decoder.Decode(kModelFlag, &flag, 1), kCoderOk) << "length " << length;
        EXPECT_EQ(flag, 0);
        // The decoder never reads past the given length, even while decoding; with every given
        // byte zero, the flag decodes to 0.
        EXPECT_EQ(decoder.BytesConsumed(), length);
    }
}

TEST(RangeCoderTest, DecoderRejectsValueBeyondTotal) {
    // code 0xFFFFFFFF over range 0x7FFFFFFF gives 2, outside a two-symbol model.
    const uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    RangeCoder decoder;
    decoder.StartDecoding(bytes, 4, kCoderBottom);
    uint16_t flag = 0;
    // The out-of-range value is reported as kCoderInvalid, not mapped to a symbol.
    EXPECT_EQ(decoder.Decode(kModelFlag, &flag, 1), kCoderInvalid);
}

TEST(RangeCoderTest, EncoderOutOfRoomKeepsWhatItWrote) {
    std::vector<uint16_t> symbols(200);
    for (size_t i = 0; i < symbols.size(); ++i)
        symbols[i] = static_cast<uint16_t>(i * 7 % 23);
    // The unlimited stream for the same symbols, used as the expected prefix.
    const std::vector<uint8_t> full = EncodeOne(kModelLowLevels, symbols);

    // Ten bytes but a capacity of six, so bytes 6 to 9 stay as a guard that must keep 0xEE.
    std::vector<uint8_t> small(10, 0xEE);
    RangeCoder coder;
    coder.StartEncoding(small.data(), 6, kCoderBottom);
    EXPECT_EQ(coder.Encode(kModelLowLevels, symbols.data(), 200), kCoderFull);
    // On running out, the coder has filled its capacity exactly, with the unlimited stream's first
    // six bytes.
    EXPECT_EQ(coder.BytesWritten(), 6);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 6, full.begin()));
    EXPECT_EQ(small[6], 0xEE);  // nothing beyond the capacity
    // Once full, the coder stays full: finishing reports kCoderFull instead of a length.
    EXPECT_EQ(coder.FinishEncoding(), kCoderFull);

    // Finishing needs four bytes of room.
    uint8_t three[3];
    // StartEncoding makes the same coder usable again after it ran full.
    coder.StartEncoding(three, 3, kCoderBottom);
    EXPECT_EQ(coder.FinishEncoding(), kCoderFull);
    uint8_t four[4];
    coder.StartEncoding(four, 4, kCoderBottom);
    EXPECT_EQ(coder.FinishEncoding(), 4);
}

// Counting three symbols at a time with the adapting counting model gives, after every call,
// the byte count the real coder reaches for the same symbols in one call.
TEST(RangeCoderTest, CountingTwinCountsExactlyTheBytesTheCoderEmits) {
    const uint32_t seed = std::random_device{}();
    std::printf("RangeCoderTest.CountingTwin seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int32_t model : {kModelLowLevels, kModelMiddleLevels, kModelHighLevels}) {
        const int32_t n = ModelSymbols(model);
        std::vector<uint16_t> symbols(3 * 120);
        for (uint16_t& s : symbols)
            s = static_cast<uint16_t>(rng() % 3 ? n / 2 : rng() % n);

        RangeCoder counter;
        std::vector<uint8_t> untouched(16, 0xAB);
        // The capacity of 100000 only limits Count; the 16-byte buffer, checked below, shows that
        // counting stores no byte.
        counter.StartEncoding(untouched.data(), 100000, kCoderBottom);
        // Counting has its own models, which StartEncoding does not reset (see the last test), so
        // they are reset here to match the fresh coder's models.
        counter.ResetCountingModels();
        std::vector<uint8_t> scratch(4096);
        for (size_t i = 0; i < symbols.size(); i += 3) {
            ASSERT_EQ(counter.Count(model, symbols.data() + i, 3), kCoderOk);
            RangeCoder coder;
            coder.StartEncoding(scratch.data(), 4096, kCoderBottom);
            // Each step re-encodes the whole prefix of i + 3 symbols in one call with a fresh
            // coder, unfinished, and compares byte counts.
            ASSERT_EQ(coder.Encode(model, symbols.data(), static_cast<int32_t>(i + 3)), kCoderOk);
            ASSERT_EQ(counter.BytesWritten(), coder.BytesWritten())
                << "model " << model << " after " << i + 3 << " symbols, seed " << seed;
        }
        EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xAB));  // nothing is stored

        // Once the count reaches the limit the counter refuses, like the coder out of room.
        RangeCoder limited;
        // A null buffer with a limit of five: counting stops with kCoderFull at exactly the limit,
        // never beyond it.
        limited.StartEncoding(nullptr, 5, kCoderBottom);
        limited.ResetCountingModels();
        int32_t rc = kCoderOk;
        for (size_t i = 0; i < symbols.size() && rc == kCoderOk; i += 3) {
            rc = limited.Count(model, symbols.data() + i, 3);
        }
        EXPECT_EQ(rc, kCoderFull);
        EXPECT_EQ(limited.BytesWritten(), 5);
    }
}

TEST(RangeCoderTest, CountingModelsAdaptPerModelUntilReset) {
    const uint16_t symbols[3] = {11, 11, 11};
    RangeCoder counter;
    counter.StartEncoding(nullptr, 100000, kCoderBottom);
    counter.ResetCountingModels();
    // Forty calls of the same symbol train the low-level counting model.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(counter.Count(kModelLowLevels, symbols, 3), kCoderOk);
    const int32_t adapted = counter.BytesWritten();

    // The same symbols counted after a reset cost the same again: nothing else carried over.
    counter.StartEncoding(nullptr, 100000, kCoderBottom);
    // StartEncoding resets the byte count, and the model reset restores the initial statistics, so
    // this run repeats the first.
    counter.ResetCountingModels();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(counter.Count(kModelLowLevels, symbols, 3), kCoderOk);
    EXPECT_EQ(counter.BytesWritten(), adapted);

    // Without a reset the model keeps its statistics: the repeated symbol keeps getting cheaper.
    counter.StartEncoding(nullptr, 100000, kCoderBottom);
    // No reset this time: the model starts from the second run's statistics, already tuned to
    // symbol 11.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(counter.Count(kModelLowLevels, symbols, 3), kCoderOk);
    EXPECT_LT(counter.BytesWritten(), adapted);
}

}  // namespace
}  // namespace mavo2
