// Stream-level behaviour of the decoder: header checks, check bytes, output capacity.
#include "decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "mavo2/mavo2.h"
#include "stream_helpers.h"
#include "test_signals.h"

namespace mavo2 {
namespace {

// A fill value for the output buffer: a slot that still holds it after a call shows the decoder
// stopped before writing that position.
constexpr int16_t kUntouched = 0x5A5A;

class DecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Encodes 4 × 768 samples at bit rate 32 and decodes them once, so each test can compare a
        // partial decode against the full result. Frame lengths are kept so a test can find where
        // each frame starts, at offset 4 plus the lengths of the frames before it.
        stream_ = codectest::Encode(codectest::SpeechLike(31, 4 * 768), 32);
        clean_ = codectest::Decode(stream_);
        ASSERT_EQ(clean_.size(), 4u * 768);
        lengths_ = codectest::FrameLengths(stream_);
        ASSERT_EQ(lengths_.size(), 4u);
    }

    int32_t DecodeInto(const std::vector<uint8_t>& stream, std::vector<int16_t>& out,
                       int32_t capacity) {
        // The buffer is 16 slots longer than the whole output and filled with kUntouched, whatever
        // capacity is given, so a write past the stated capacity would show in the extra slots.
        out.assign(4 * 768 + 16, kUntouched);
        return pf_decaller_mem(stream.data(), static_cast<int32_t>(stream.size()), out.data(),
                               capacity);
    }

    std::vector<uint8_t> stream_;
    std::vector<int16_t> clean_;
    std::vector<int32_t> lengths_;
};

// The header is byte 0, a format byte (1), then a 24-bit little-endian payload length in bytes
// 1..3. Each malformed header must give -3 before any sample is written.
TEST_F(DecoderTest, MalformedHeadersAreRefusedBeforeAnySample) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> s = stream_;
    s[0] = 2;
    cases.push_back({"format byte 2", s});
    s = stream_;
    // Lowering byte 1 changes the length by exactly one only if it is not already zero; the
    // ASSERT_NE below checks this after the cases are built.
    s[1] = static_cast<uint8_t>(s[1] - 1);  // one short (no borrow: checked below)
    cases.push_back({"length field one short", s});
    s = stream_;
    s[1] = static_cast<uint8_t>(s[1] + 1);
    cases.push_back({"length field one long", s});
    s = stream_;
    s.pop_back();
    cases.push_back({"stream one byte shorter than its length field", s});
    cases.push_back({"three bytes", {1, 0, 0}});
    cases.push_back({"nothing", {}});
    ASSERT_NE(stream_[1], 0);

    for (const Case& c : cases) {
        std::vector<int16_t> out;
        EXPECT_EQ(DecodeInto(c.stream, out, 4 * 768), -3) << c.what;
        EXPECT_EQ(out[0], kUntouched) << c.what;
    }
    int16_t pcm[1];
    // A null stream with a nonzero length is refused the same way.
    EXPECT_EQ(pf_decaller_mem(nullptr, 10, pcm, 1), -3);
}

TEST_F(DecoderTest, ChangedCheckByteFailsAtThatFrameKeepingEarlierFrames) {
    // Frame 0 starts just past the 4-byte header. Bit 6 of each frame's first byte is flipped in
    // turn, and decoding must fail with -3 at that frame.
    size_t pos = 4;
    for (size_t frame = 0; frame < lengths_.size(); ++frame) {
        std::vector<uint8_t> s = stream_;
        s[pos] ^= 0x40;
        std::vector<int16_t> out;
        EXPECT_EQ(DecodeInto(s, out, 4 * 768), -3) << "frame " << frame;
        // For example, frame 2 keeps 2 × 768 = 1536 matching samples, and out[1536] must still be
        // untouched.
        const size_t kept = 768 * frame;
        EXPECT_TRUE(std::equal(clean_.begin(), clean_.begin() + kept, out.begin()))
            << "frame " << frame;
        EXPECT_EQ(out[kept], kUntouched) << "frame " << frame;
        pos += lengths_[frame];
    }
}

TEST_F(DecoderTest, OutputTooSmallForTheNextFrame) {
    std::vector<int16_t> out;
    // A capacity of 767 is one short of a frame, so -1 comes back with nothing written: output is
    // written only in whole frames.
    EXPECT_EQ(DecodeInto(stream_, out, 767), -1);
    EXPECT_EQ(out[0], kUntouched);

    // Three frames fit and the fourth does not, so the first 2304 samples are written before the
    // -1.
    EXPECT_EQ(DecodeInto(stream_, out, 3 * 768 + 767), -1);
    EXPECT_TRUE(std::equal(clean_.begin(), clean_.begin() + 3 * 768, out.begin()));
    EXPECT_EQ(out[3 * 768], kUntouched);

    // Exactly enough room returns the sample count and writes nothing past it.
    EXPECT_EQ(DecodeInto(stream_, out, 4 * 768), 4 * 768);
    EXPECT_EQ(out[4 * 768], kUntouched);
}

TEST_F(DecoderTest, TruncatedStreamIsRefused) {
    // The last frame cut short, with the length field made to match.
    std::vector<uint8_t> s(stream_.begin(), stream_.end() - 3);
    // Three bytes are cut from the last frame and bytes 1..3 are rewritten to size − 4, so the
    // header is consistent and only the short frame is at fault. The first three frames are still
    // written.
    const uint32_t payload = static_cast<uint32_t>(s.size() - 4);
    s[1] = static_cast<uint8_t>(payload);
    s[2] = static_cast<uint8_t>(payload >> 8);
    s[3] = static_cast<uint8_t>(payload >> 16);
    std::vector<int16_t> out;
    EXPECT_EQ(DecodeInto(s, out, 4 * 768), -3);
    EXPECT_TRUE(std::equal(clean_.begin(), clean_.begin() + 3 * 768, out.begin()));
}

TEST_F(DecoderTest, DecodingTwiceGivesTheSameSamples) {
    // Nothing carries over from one call to the next.
    EXPECT_EQ(codectest::Decode(stream_), clean_);
}

}  // namespace
}  // namespace mavo2
