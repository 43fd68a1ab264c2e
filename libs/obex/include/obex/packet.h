// OBEX packet and header codec of the dictionary's PC link, shared by the client
// (obexlink5_cn) and the dictionary emulator (tools/devsim).
//
// Every packet starts with an opcode (request) or response code (answer) byte and a 16-bit
// big-endian packet length that counts these three bytes. Requests: Connect and SetPath carry
// fixed fields before their headers, the others start their headers at byte 3. Answers carry
// headers from byte 3, except the Connect answer, whose fixed fields fill bytes 3 to 9.
//
// Names travel in Name headers as 16-bit big-endian characters made by zero-extending each
// byte of the 8-bit name (no code-page conversion), with a terminating 0x0000; an empty name
// is the bare 3-byte header 01 00 03.
//
// Nothing here allocates except Summarize() and the name helpers; builders write into a
// buffer the caller owns and never past its end.
#ifndef OBEX_PACKET_H
#define OBEX_PACKET_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace obex {

// Request opcodes. The final bit (0x80) marks the last packet of a request.
inline constexpr uint8_t kOpConnect = 0x80;
inline constexpr uint8_t kOpDisconnect = 0x81;
inline constexpr uint8_t kOpPut = 0x02;
inline constexpr uint8_t kOpPutFinal = 0x82;
inline constexpr uint8_t kOpGet = 0x03;
inline constexpr uint8_t kOpGetFinal = 0x83;
inline constexpr uint8_t kOpSetPath = 0x85;
inline constexpr uint8_t kOpAbort = 0xFF;
inline constexpr uint8_t kFinalBit = 0x80;

// Response codes (always with the final bit). The client treats everything but success and
// continue as an error; the others are here for the emulator to answer with.
inline constexpr uint8_t kRspContinue = 0x90;
inline constexpr uint8_t kRspSuccess = 0xA0;
inline constexpr uint8_t kRspBadRequest = 0xC0;
inline constexpr uint8_t kRspUnauthorized = 0xC1;
inline constexpr uint8_t kRspForbidden = 0xC3;
inline constexpr uint8_t kRspNotFound = 0xC4;
inline constexpr uint8_t kRspNotAcceptable = 0xC6;
inline constexpr uint8_t kRspConflict = 0xC9;
inline constexpr uint8_t kRspPreconditionFailed = 0xCC;
inline constexpr uint8_t kRspInternalError = 0xD0;
inline constexpr uint8_t kRspNotImplemented = 0xD1;
inline constexpr uint8_t kRspServiceUnavailable = 0xD3;
inline constexpr uint8_t kRspDatabaseFull = 0xE0;

// Header identifiers. The two top bits give the encoding: 00 Unicode text and 01 byte
// sequence (each with a 16-bit header length), 10 one byte, 11 four bytes.
inline constexpr uint8_t kHdrName = 0x01;
inline constexpr uint8_t kHdrLength = 0xC3;
inline constexpr uint8_t kHdrBody = 0x48;
inline constexpr uint8_t kHdrEndOfBody = 0x49;

// SetPath flags: 0x02 = do not create a missing folder (0x01, "back up a level", is never
// sent by the client).
inline constexpr uint8_t kSetPathBackUp = 0x01;
inline constexpr uint8_t kSetPathNoCreate = 0x02;

inline constexpr size_t kPacketPrefixSize = 3;   // opcode + 16-bit length
inline constexpr size_t kBytesHeaderPrefix = 3;  // id + 16-bit header length
inline constexpr size_t kMaxPacketLength = 0xFFFF;

// The dictionary's proprietary Connect exchange.
//   request: 80 00 0A | F0 | 40 | 10 00 (largest packet the client takes) | 40 00 | 60
//   answer:  A0 len   | F0 | 40 | peer maximum packet length (>= 255)
//            [ | chunk size (255..0x4000) | 60 ]   when the length field is not 7
inline constexpr uint8_t kConnectVersion = 0xF0;
inline constexpr uint8_t kConnectFlags = 0x40;
inline constexpr uint8_t kConnectTrailer = 0x60;
inline constexpr uint16_t kClientMaxPacket = 0x1000;
inline constexpr uint16_t kClientChunkOffer = 0x4000;
inline constexpr size_t kConnectRequestLength = 10;
inline constexpr size_t kConnectAnswerShort = 7;
inline constexpr size_t kConnectAnswerLong = 10;
inline constexpr uint16_t kMinPeerMaxPacket = 255;
inline constexpr uint16_t kMinChunkSize = 255;
inline constexpr uint16_t kMaxChunkSize = 0x4000;

// The dictionary's storage, as every folder path and object name spells it. The device root
// holds one folder per medium; each medium holds the audio folder, which holds the content
// information file and one folder per CD.
inline constexpr char kInternalRootName[] = "_INTERNAL_00";
inline constexpr char kCardRootName[] = "_SD_00";
inline constexpr char kInternalRootPath[] = "\\_INTERNAL_00";  // absolute SetPath name
inline constexpr char kCardRootPath[] = "\\_SD_00";            // absolute SetPath name
inline constexpr char kSoundFolderName[] = "SOUND";
inline constexpr char kContentInfoName[] = "sound.inf";

// Reserved object names: a Get or Put of one of these is a command to the dictionary, not a
// file transfer.
inline constexpr char kObjModel[] = "_Model";        // Get: the model record
inline constexpr char kObjCapacity[] = "_Cap";       // Get: total and free bytes of the medium
inline constexpr char kObjList[] = "_List";          // Get: the current folder's entries
inline constexpr char kObjContentName[] = "_CName";  // Get/Put: the content's id and title
inline constexpr char kObjUserId[] = "_UserId";      // Get/Put: the 17-byte user id record
inline constexpr char kObjUnlock[] = "_Unlock";      // Put: opens a content on the folder
inline constexpr char kObjLock[] = "_Lock";          // Put: closes the open content
inline constexpr char kObjRemove[] = "_Remove";      // Put: removes the entry the body names
inline constexpr char kObjSdFormat[] = "_SdFormat";  // Put: formats the memory card

enum class HeaderEncoding : uint8_t { kUnicode = 0, kBytes = 1, kByte = 2, kFourBytes = 3 };

constexpr HeaderEncoding EncodingOf(uint8_t id) {
    return static_cast<HeaderEncoding>(id >> 6);
}

constexpr uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
constexpr uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
constexpr void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
constexpr void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The packet length from the first three bytes; nullopt when fewer than three bytes are given
// or the length field is below 3 (no packet can be that short).
std::optional<size_t> PacketLength(std::span<const uint8_t> bytes);

// Offset of the first header in a request with this opcode: 10 for Connect (the dictionary's
// fields fill bytes 3 to 9), 5 for SetPath (flags, constants), 3 for the others.
size_t RequestHeaderOffset(uint8_t opcode);

// Size of the Name header that AddName() writes for `name`: 3 for an empty name, else
// 3 + 2 * (bytes + 1).
size_t NameHeaderSize(std::string_view name);

// Builds one packet into a caller buffer. Every Add* checks the room first; once something
// does not fit the builder stays failed (ok() false), writes nothing more and Finish()
// returns 0. The limit is the smaller of the buffer size and `limit` (and never above
// kMaxPacketLength), so a peer's maximum packet length can be honoured directly.
class PacketBuilder {
  public:
    PacketBuilder(std::span<uint8_t> buffer, uint8_t opcode, size_t limit = kMaxPacketLength);

    bool ok() const { return ok_; }
    size_t size() const { return size_; }
    // Bytes that may still be added.
    size_t room() const { return ok_ ? limit_ - size_ : 0; }
    uint8_t opcode() const { return buffer_[0]; }
    void SetOpcode(uint8_t opcode) { buffer_[0] = opcode; }

    // Plain bytes (the fixed fields of Connect and SetPath).
    PacketBuilder& AddU8(uint8_t v);
    PacketBuilder& AddU16(uint16_t v);
    PacketBuilder& AddRaw(std::span<const uint8_t> bytes);

    // Name header of the 8-bit `name`, zero-extended (see the top of this file).
    PacketBuilder& AddName(std::string_view name);
    // A four-byte header, e.g. Length (0xC3) with the object size.
    PacketBuilder& AddU32Header(uint8_t id, uint32_t value);
    // A one-byte header.
    PacketBuilder& AddU8Header(uint8_t id, uint8_t value);
    // A byte-sequence header (Body, End of Body...) holding `data`.
    PacketBuilder& AddBytesHeader(uint8_t id, std::span<const uint8_t> data);

    // Reserves a byte-sequence header and returns its data area, at most `maxData` bytes and
    // at most what the room allows after the 3-byte header prefix. Empty when not one data
    // byte fits: then nothing is reserved and ok() stays as it was. Otherwise fill it, then
    // call EndBytesHeader with the bytes used and the identifier to write; nothing else may
    // be added in between.
    std::span<uint8_t> BeginBytesHeader(size_t maxData);
    void EndBytesHeader(uint8_t id, size_t used);

    // Writes the packet length and returns it (0 when the builder failed).
    size_t Finish();

  private:
    bool Reserve(size_t n);

    std::span<uint8_t> buffer_;
    size_t limit_;
    size_t size_ = 0;
    size_t openHeader_ = 0;  // offset of a reserved byte-sequence header, 0 when none
    bool ok_ = true;
};

// One header as found in a packet. For Unicode and byte-sequence headers `data` is the
// payload after the 3-byte prefix; for one- and four-byte headers `value` holds the number
// and `data` its bytes.
struct Header {
    uint8_t id = 0;
    std::span<const uint8_t> data;
    uint32_t value = 0;
};

// Walks the headers of a packet from `offset` up to the end given by its length field (or the
// span's end, whichever is first). A header that runs past that end, or a byte-sequence header
// whose length field is below 3, stops the walk and sets malformed().
class HeaderReader {
  public:
    HeaderReader(std::span<const uint8_t> packet, size_t offset);

    // Fills `out` with the next header; false at the end or when the rest is malformed.
    bool Next(Header& out);
    bool malformed() const { return malformed_; }

  private:
    std::span<const uint8_t> packet_;
    size_t pos_;
    bool malformed_ = false;
};

// Encodes / decodes the payload of a Name header (without its 3-byte prefix). Decoding drops
// a final 0x0000 and fails (nullopt) on a character above 0xFF, an embedded 0x0000 or an odd
// byte count, since the dictionary's names are 8-bit.
std::vector<uint8_t> EncodeName(std::string_view name);
std::optional<std::string> DecodeName(std::span<const uint8_t> payload);

// --- Requests -------------------------------------------------------------------------------

// Each Build* writes one complete packet into `out` and returns its length, or 0 when it does
// not fit.
size_t BuildConnectRequest(std::span<uint8_t> out);
size_t BuildDisconnectRequest(std::span<uint8_t> out);
size_t BuildAbortRequest(std::span<uint8_t> out);
// Get with a Name header (final bit set: the whole request is in one packet).
size_t BuildGetRequest(std::span<uint8_t> out, std::string_view name);
// The bare 83 00 03 that asks for the next part of a Get answer.
size_t BuildGetContinuation(std::span<uint8_t> out);
// SetPath with its flags, constants and a Name header of `name` as given.
size_t BuildSetPathRequest(std::span<uint8_t> out, uint8_t flags, uint8_t constants,
                           std::string_view name);

struct ConnectRequest {
    uint8_t version = 0;
    uint8_t flags = 0;
    uint16_t maxPacket = 0;
    uint16_t chunkOffer = 0;
    uint8_t trailer = 0;
};
// Parses a Connect request (opcode 0x80, at least 10 bytes).
std::optional<ConnectRequest> ParseConnectRequest(std::span<const uint8_t> packet);

// --- Answers --------------------------------------------------------------------------------

// A bare answer: response code and length 3.
size_t BuildAnswer(std::span<uint8_t> out, uint8_t code);
// Connect answer with the dictionary's fields; with a chunk size it is 10 bytes long (chunk
// and trailer 0x60), without one 7 bytes.
size_t BuildConnectAnswer(std::span<uint8_t> out, uint8_t code, uint16_t peerMaxPacket,
                          std::optional<uint16_t> chunkSize);

// What the client keeps from an accepted Connect answer.
struct ConnectAnswer {
    uint8_t version = 0;
    uint8_t flags = 0;
    uint16_t peerMaxPacket = 0;
    uint16_t chunkSize = 0;
    bool hasChunk = false;
    uint8_t trailer = 0;
};

// The client's check of a Connect answer. `buffer` is the client's packet buffer, which held
// the Connect request before the answer was received over it; it must span at least 10 bytes.
// Accepted: response 0xA0, length field 7 or at least 10, byte 3 0xF0, byte 4 0x40, peer
// maximum at least 255, byte 9 0x60, and for a long answer a chunk size of 255..0x4000.
// Byte 9 is checked whatever the length: after a 7-byte answer it is the 0x60 that the request
// left there, and the dictionary's short answer relies on that.
std::optional<ConnectAnswer> CheckConnectAnswer(std::span<const uint8_t> buffer);

// --- Both directions ------------------------------------------------------------------------

// The headers of one packet that the client and the emulator care about.
struct PacketSummary {
    uint8_t opcode = 0;
    size_t length = 0;
    uint8_t setPathFlags = 0;      // SetPath only
    uint8_t setPathConstants = 0;  // SetPath only
    bool hasName = false;
    std::optional<std::string> name;  // decoded Name; nullopt when absent or not 8-bit
    std::optional<uint32_t> objectLength;
    std::vector<uint8_t> body;  // Body and End of Body data, in order
    bool hasBody = false;       // at least one Body or End of Body header
    bool endOfBody = false;     // an End of Body header was seen
    bool malformed = false;     // a header ran past the end
};

// Summarises a request (headers from RequestHeaderOffset) or an answer (headers from byte 3;
// a Connect answer is read with CheckConnectAnswer instead). nullopt when the bytes do not
// hold a whole packet.
std::optional<PacketSummary> SummarizeRequest(std::span<const uint8_t> packet);
std::optional<PacketSummary> SummarizeAnswer(std::span<const uint8_t> packet);

}  // namespace obex

#endif  // OBEX_PACKET_H
