/*
 * Builds and reads packets made of an opcode byte, a 16-bit total length at byte 1, and a run of
 * headers. PacketBuilder writes into the caller's buffer up to a clamped limit, and any step that
 * does not fit turns into a failure that sticks, so Finish returns 0. That lets the Build* request
 * and answer functions chain calls without checking each one. HeaderReader walks headers from an
 * offset and stops for good at the first malformed one. Summarize uses it to gather name, length
 * and body headers into a PacketSummary, and the connect parsers check their fixed fields one by
 * one.
 */
#include "obex/packet.h"

#include <algorithm>
#include <cstring>

namespace obex {

// Only the declared length is read here, not checked against the span's size; callers that index
// up to it compare the two themselves. Lengths below the prefix size are rejected.
std::optional<size_t> PacketLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < kPacketPrefixSize)
        return std::nullopt;
    size_t len = ReadU16(bytes.data() + 1);
    if (len < kPacketPrefixSize)
        return std::nullopt;
    return len;
}

// Connect carries fixed fields up to kConnectRequestLength. SetPath has flags and constants in
// bytes 3 and 4, hence 5. Every other opcode has headers right after the prefix.
size_t RequestHeaderOffset(uint8_t opcode) {
    switch (opcode) {
        case kOpConnect:
            return kConnectRequestLength;
        case kOpSetPath:
            return 5;
        default:
            return kPacketPrefixSize;
    }
}

size_t NameHeaderSize(std::string_view name) {
    // An empty name gives a bare header. Example: "ab" needs kBytesHeaderPrefix + 6 bytes, two per
    // character plus a two-byte terminator.
    return kBytesHeaderPrefix + (name.empty() ? 0 : 2 * (name.size() + 1));
}

// --- PacketBuilder ----------------------------------------------------------------------------

PacketBuilder::PacketBuilder(std::span<uint8_t> buffer, uint8_t opcode, size_t limit)
    : buffer_(buffer), limit_(std::min({buffer.size(), limit, kMaxPacketLength})) {
    // The limit is the smallest of the buffer size, the limit argument and kMaxPacketLength. If
    // even the prefix does not fit, the builder starts out failed. The length bytes stay 0 until
    // Finish.
    if (limit_ < kPacketPrefixSize) {
        ok_ = false;
        return;
    }
    buffer_[0] = opcode;
    buffer_[1] = 0;
    buffer_[2] = 0;
    size_ = kPacketPrefixSize;
}

bool PacketBuilder::Reserve(size_t n) {
    // The failure sticks in ok_. It also fails while a bytes header is open. limit_ - size_ cannot
    // wrap, because size_ only grows by amounts checked against it.
    if (!ok_ || openHeader_ != 0 || n > limit_ - size_) {
        ok_ = false;
        return false;
    }
    return true;
}

PacketBuilder& PacketBuilder::AddU8(uint8_t v) {
    if (Reserve(1))
        buffer_[size_++] = v;
    return *this;
}

PacketBuilder& PacketBuilder::AddU16(uint16_t v) {
    if (Reserve(2)) {
        WriteU16(&buffer_[size_], v);
        size_ += 2;
    }
    return *this;
}

PacketBuilder& PacketBuilder::AddRaw(std::span<const uint8_t> bytes) {
    // The empty case skips memcpy, whose pointer may be null for an empty span.
    if (Reserve(bytes.size())) {
        if (!bytes.empty())
            std::memcpy(&buffer_[size_], bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    return *this;
}

PacketBuilder& PacketBuilder::AddName(std::string_view name) {
    size_t total = NameHeaderSize(name);
    // 0xFFFF is checked because the header's own length field has 16 bits. Each character goes out
    // as a zero byte then the character byte, e.g. "ab" as 00 61 00 62 00 00.
    if (total > 0xFFFF || !Reserve(total)) {
        ok_ = false;
        return *this;
    }
    uint8_t* p = &buffer_[size_];
    p[0] = kHdrName;
    WriteU16(p + 1, static_cast<uint16_t>(total));
    p += kBytesHeaderPrefix;
    if (!name.empty()) {
        for (char c : name) {
            *p++ = 0;
            *p++ = static_cast<uint8_t>(c);  // zero-extended: no code-page conversion
        }
        *p++ = 0;
        *p++ = 0;
    }
    size_ += total;
    return *this;
}

PacketBuilder& PacketBuilder::AddU32Header(uint8_t id, uint32_t value) {
    // Five bytes: the id and a 32-bit value. The byte variant below writes the id and one value
    // byte.
    if (Reserve(5)) {
        buffer_[size_] = id;
        WriteU32(&buffer_[size_ + 1], value);
        size_ += 5;
    }
    return *this;
}

PacketBuilder& PacketBuilder::AddU8Header(uint8_t id, uint8_t value) {
    if (Reserve(2)) {
        buffer_[size_] = id;
        buffer_[size_ + 1] = value;
        size_ += 2;
    }
    return *this;
}

PacketBuilder& PacketBuilder::AddBytesHeader(uint8_t id, std::span<const uint8_t> data) {
    size_t total = kBytesHeaderPrefix + data.size();
    // Reserve bounds total by the space left in the packet.
    if (!Reserve(total))
        return *this;
    buffer_[size_] = id;
    WriteU16(&buffer_[size_ + 1], static_cast<uint16_t>(total));
    if (!data.empty())
        std::memcpy(&buffer_[size_ + 3], data.data(), data.size());
    size_ += total;
    return *this;
}

std::span<uint8_t> PacketBuilder::BeginBytesHeader(size_t maxData) {
    // Opens a header whose payload the caller fills in place. An empty span means the builder
    // failed, a header is already open, or not even one payload byte fits. openHeader_ also serves
    // as the open flag, since offset 0 is always the opcode, never a header.
    if (!ok_ || openHeader_ != 0 || limit_ - size_ <= kBytesHeaderPrefix)
        return {};
    size_t n = std::min(maxData, limit_ - size_ - kBytesHeaderPrefix);
    if (n == 0)
        return {};
    openHeader_ = size_;
    return buffer_.subspan(size_ + kBytesHeaderPrefix, n);
}

void PacketBuilder::EndBytesHeader(uint8_t id, size_t used) {
    if (openHeader_ == 0)
        return;
    // Example: opened at offset 3 with a 100-byte span and used 40, size_ becomes 3 +
    // kBytesHeaderPrefix + 40. A used value past the space fails the builder and closes the
    // header.
    size_t total = kBytesHeaderPrefix + used;
    if (total > limit_ - openHeader_) {
        ok_ = false;
        openHeader_ = 0;
        return;
    }
    buffer_[openHeader_] = id;
    WriteU16(&buffer_[openHeader_ + 1], static_cast<uint16_t>(total));
    size_ = openHeader_ + total;
    openHeader_ = 0;
}

size_t PacketBuilder::Finish() {
    // A failed builder or an open header yields 0, and the length field then stays 0.
    if (!ok_ || openHeader_ != 0)
        return 0;
    WriteU16(&buffer_[1], static_cast<uint16_t>(size_));
    return size_;
}

// --- HeaderReader -----------------------------------------------------------------------------

HeaderReader::HeaderReader(std::span<const uint8_t> packet, size_t offset) : pos_(offset) {
    size_t end = packet.size();
    // Reading is clamped to the declared length when it is readable, and uses the whole span
    // otherwise.
    if (auto len = PacketLength(packet))
        end = std::min(end, *len);
    packet_ = packet.first(end);
}

bool HeaderReader::Next(Header& out) {
    // Unicode and bytes headers carry their own length, prefix included. A truncated header, or a
    // length outside [prefix, bytes left], sets malformed_, and every later call returns false.
    if (malformed_ || pos_ >= packet_.size())
        return false;
    const uint8_t* p = packet_.data() + pos_;
    size_t left = packet_.size() - pos_;
    out = Header{};
    out.id = p[0];
    switch (EncodingOf(p[0])) {
        case HeaderEncoding::kUnicode:
        case HeaderEncoding::kBytes: {
            if (left < kBytesHeaderPrefix)
                break;
            size_t len = ReadU16(p + 1);
            if (len < kBytesHeaderPrefix || len > left)
                break;
            out.data = packet_.subspan(pos_ + kBytesHeaderPrefix, len - kBytesHeaderPrefix);
            pos_ += len;
            return true;
        }
        case HeaderEncoding::kByte:
            if (left < 2)
                break;
            out.value = p[1];
            // For fixed-size headers value holds the number, and data holds the same bytes raw.
            out.data = packet_.subspan(pos_ + 1, 1);
            pos_ += 2;
            return true;
        case HeaderEncoding::kFourBytes:
            if (left < 5)
                break;
            out.value = ReadU32(p + 1);
            out.data = packet_.subspan(pos_ + 1, 4);
            pos_ += 5;
            return true;
    }
    malformed_ = true;
    return false;
}

// --- Names ------------------------------------------------------------------------------------

std::vector<uint8_t> EncodeName(std::string_view name) {
    std::vector<uint8_t> out;
    // This is the same encoding as AddName's payload. An empty name gives an empty vector with no
    // terminator.
    if (name.empty())
        return out;
    out.reserve(2 * (name.size() + 1));
    for (char c : name) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::optional<std::string> DecodeName(std::span<const uint8_t> payload) {
    // An odd size is rejected, and one trailing 00 00 pair is dropped. Every other pair needs a
    // zero high byte and a non-zero low byte. Example: 00 61 00 62 00 00 gives "ab", and an empty
    // payload gives "".
    if (payload.size() % 2 != 0)
        return std::nullopt;
    size_t count = payload.size() / 2;
    if (count > 0 && payload[2 * count - 2] == 0 && payload[2 * count - 1] == 0)
        --count;
    std::string name;
    name.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t hi = payload[2 * i];
        uint8_t lo = payload[2 * i + 1];
        if (hi != 0 || lo == 0)
            return std::nullopt;
        name.push_back(static_cast<char>(lo));
    }
    return name;
}

// --- Requests ---------------------------------------------------------------------------------

size_t BuildConnectRequest(std::span<uint8_t> out) {
    // These are the fixed connect fields after the prefix; an overflow at any step makes the
    // result 0.
    return PacketBuilder(out, kOpConnect)
        .AddU8(kConnectVersion)
        .AddU8(kConnectFlags)
        .AddU16(kClientMaxPacket)
        .AddU16(kClientChunkOffer)
        .AddU8(kConnectTrailer)
        .Finish();
}

size_t BuildDisconnectRequest(std::span<uint8_t> out) {
    return PacketBuilder(out, kOpDisconnect).Finish();
}

size_t BuildAbortRequest(std::span<uint8_t> out) {
    return PacketBuilder(out, kOpAbort).Finish();
}

size_t BuildGetRequest(std::span<uint8_t> out, std::string_view name) {
    return PacketBuilder(out, kOpGetFinal).AddName(name).Finish();
}

size_t BuildGetContinuation(std::span<uint8_t> out) {
    // The same Get opcode as the first request, with no headers.
    return PacketBuilder(out, kOpGetFinal).Finish();
}

size_t BuildSetPathRequest(std::span<uint8_t> out, uint8_t flags, uint8_t constants,
                           std::string_view name) {
    return PacketBuilder(out, kOpSetPath).AddU8(flags).AddU8(constants).AddName(name).Finish();
}

std::optional<ConnectRequest> ParseConnectRequest(std::span<const uint8_t> packet) {
    auto len = PacketLength(packet);
    // The span must hold the declared length, and that length must cover bytes 3 through 9.
    if (!len || packet[0] != kOpConnect || *len < kConnectRequestLength || packet.size() < *len) {
        return std::nullopt;
    }
    ConnectRequest r;
    r.version = packet[3];
    r.flags = packet[4];
    r.maxPacket = ReadU16(&packet[5]);
    r.chunkOffer = ReadU16(&packet[7]);
    r.trailer = packet[9];
    return r;
}

// --- Answers ----------------------------------------------------------------------------------

size_t BuildAnswer(std::span<uint8_t> out, uint8_t code) {
    return PacketBuilder(out, code).Finish();
}

size_t BuildConnectAnswer(std::span<uint8_t> out, uint8_t code, uint16_t peerMaxPacket,
                          std::optional<uint16_t> chunkSize) {
    PacketBuilder b(out, code);
    b.AddU8(kConnectVersion).AddU8(kConnectFlags).AddU16(peerMaxPacket);
    // Without chunkSize the answer ends after the peer's maximum packet size, giving the short
    // form.
    if (chunkSize)
        b.AddU16(*chunkSize).AddU8(kConnectTrailer);
    return b.Finish();
}

std::optional<ConnectAnswer> CheckConnectAnswer(std::span<const uint8_t> buffer) {
    // kConnectAnswerLong bytes must be present even for the short form, because the trailer is
    // read from byte 9.
    if (buffer.size() < kConnectAnswerLong)
        return std::nullopt;
    auto len = PacketLength(buffer);
    if (!len || buffer[0] != kRspSuccess)
        return std::nullopt;
    // A length of 8 or 9 would put the chunk size half outside the answer.
    if (*len != kConnectAnswerShort && *len < kConnectAnswerLong)
        return std::nullopt;
    ConnectAnswer a;
    a.version = buffer[3];
    a.flags = buffer[4];
    a.peerMaxPacket = ReadU16(&buffer[5]);
    a.trailer = buffer[9];
    if (a.version != kConnectVersion || a.flags != kConnectFlags ||
        a.peerMaxPacket < kMinPeerMaxPacket || a.trailer != kConnectTrailer) {
        return std::nullopt;
    }
    // Only the long form carries a chunk size, and it must lie in [kMinChunkSize, kMaxChunkSize].
    if (*len != kConnectAnswerShort) {
        a.chunkSize = ReadU16(&buffer[7]);
        if (a.chunkSize < kMinChunkSize || a.chunkSize > kMaxChunkSize)
            return std::nullopt;
        a.hasChunk = true;
    }
    return a;
}

// --- Summaries --------------------------------------------------------------------------------

namespace {

std::optional<PacketSummary> Summarize(std::span<const uint8_t> packet, size_t offset) {
    auto len = PacketLength(packet);
    // The span must hold the declared length, and the header offset must lie within it.
    if (!len || packet.size() < *len || *len < offset)
        return std::nullopt;
    PacketSummary s;
    s.opcode = packet[0];
    s.length = *len;
    if (s.opcode == kOpSetPath && offset == 5) {
        s.setPathFlags = packet[3];
        s.setPathConstants = packet[4];
    }
    HeaderReader reader(packet.first(*len), offset);
    Header h;
    while (reader.Next(h)) {
        switch (h.id) {
            case kHdrName:
                // Only the first Name is decoded; if decoding fails, hasName is still true and
                // name is empty. objectLength keeps the last Length header.
                if (!s.hasName) {
                    s.hasName = true;
                    s.name = DecodeName(h.data);
                }
                break;
            case kHdrLength:
                s.objectLength = h.value;
                break;
            // End-of-body falls through so both kinds append their payload to body in order.
            case kHdrEndOfBody:
                s.endOfBody = true;
                [[fallthrough]];
            case kHdrBody:
                s.hasBody = true;
                s.body.insert(s.body.end(), h.data.begin(), h.data.end());
                break;
            default:
                break;
        }
    }
    // A malformed header is reported rather than fatal: what was gathered before it is still
    // returned.
    s.malformed = reader.malformed();
    return s;
}

}  // namespace

std::optional<PacketSummary> SummarizeRequest(std::span<const uint8_t> packet) {
    // The opcode is needed to pick where headers begin, so an empty packet gives nothing.
    if (packet.empty())
        return std::nullopt;
    return Summarize(packet, RequestHeaderOffset(packet[0]));
}

std::optional<PacketSummary> SummarizeAnswer(std::span<const uint8_t> packet) {
    // Answers are always read from just after the prefix, whatever their code.
    return Summarize(packet, kPacketPrefixSize);
}

}  // namespace obex
