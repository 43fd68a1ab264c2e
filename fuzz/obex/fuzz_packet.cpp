// Arbitrary bytes as an answer (and as a request, the emulator's side): the parsers must stay
// inside the bytes they are given and agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "obex/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is caught by ASan.
    std::vector<uint8_t> bytes(data, data + size);
    std::span<const uint8_t> in(bytes.data(), bytes.size());

    size_t bodyBytes = 0;
    if (size >= 3) {
        obex::HeaderReader reader(in, 3);
        obex::Header h;
        while (reader.Next(h)) {
            if (h.id == obex::kHdrBody || h.id == obex::kHdrEndOfBody)
                bodyBytes += h.data.size();
            if (obex::EncodingOf(h.id) == obex::HeaderEncoding::kUnicode) {
                if (auto name = obex::DecodeName(h.data)) {
                    // A decoded name encodes back to what was received, up to the terminator
                    // (a bare terminator is the empty name, which encodes to nothing).
                    std::vector<uint8_t> again = obex::EncodeName(*name);
                    std::vector<uint8_t> got(h.data.begin(), h.data.end());
                    if (got.size() >= 2 && got[got.size() - 2] == 0 && got.back() == 0) {
                        got.resize(got.size() - 2);
                    }
                    if (!again.empty())
                        again.resize(again.size() - 2);
                    if (again != got)
                        std::abort();
                }
            }
        }
    }
    if (auto s = obex::SummarizeAnswer(in)) {
        if (s->body.size() != bodyBytes || s->length > size)
            std::abort();
    }
    (void)obex::SummarizeRequest(in);
    (void)obex::ParseConnectRequest(in);

    // The client checks a Connect answer in its 16,512-byte buffer over the request.
    std::vector<uint8_t> buffer(16512, 0);
    obex::BuildConnectRequest(buffer);
    if (size)
        std::memcpy(buffer.data(), data, size < buffer.size() ? size : buffer.size());
    if (auto a = obex::CheckConnectAnswer(buffer)) {
        if (a->peerMaxPacket < obex::kMinPeerMaxPacket)
            std::abort();
        if (a->hasChunk &&
            (a->chunkSize < obex::kMinChunkSize || a->chunkSize > obex::kMaxChunkSize))
            std::abort();
    }
    return 0;
}
