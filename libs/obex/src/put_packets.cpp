// Put packetization. Data go from the file straight into the packet buffer. The dictionary
// takes two shapes: filled packets (each up to its maximum packet length) for its command
// names and for devices that announce no chunk size, and chunked packets (one chunk of data
// per packet) for content, so that it can write each chunk as it comes.
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "client_internal.h"
#include "obex/packet.h"

namespace obex {

namespace {

// The card takes 1536-byte chunks when the device announced none.
constexpr size_t kCardChunk = 1536;

constexpr const char* kFilledModeNames[] = {kObjUnlock, kObjUserId, kObjSdFormat,
                                            kObjLock,   kObjRemove, kObjContentName};

size_t FilledLimit(const ObexContext* c) {
    return std::min<size_t>(c->peerMaxPacket, OBEX_PACKET_BUFFER);
}

// Adds the data header: Body while data remain, End of Body (and the final opcode) once the
// read comes up short. No room for one data byte: no data header at all.
bool AppendData(ObexContext* c, PacketBuilder& b, size_t maxData) {
    std::span<uint8_t> area = b.BeginBytesHeader(maxData);
    if (area.empty())
        return true;
    size_t got = std::fread(area.data(), 1, area.size(), c->file);
    if (got < area.size() && std::ferror(c->file))
        return false;
    bool end = got < area.size();
    b.EndBytesHeader(end ? kHdrEndOfBody : kHdrBody, got);
    if (end)
        b.SetOpcode(kOpPutFinal);
    std::atomic_ref<uint32_t>(c->transferred).store(c->transferred + static_cast<uint32_t>(got));
    return true;
}

}  // namespace

bool IsFilledModeName(const char* name) {
    for (const char* n : kFilledModeNames) {
        if (std::strcmp(name, n) == 0)
            return true;
    }
    return false;
}

size_t BuildFirstPut(ObexContext* c, Worker* w, const char* name) {
    FILE* f = c->file;
    if (fseeko(f, 0, SEEK_END) != 0)
        return 0;
    off_t size = ftello(f);
    // An empty file cannot be put; the Length header has 32 bits.
    if (size <= 0 || static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max())
        return 0;
    if (fseeko(f, 0, SEEK_SET) != 0)
        return 0;
    std::atomic_ref<uint32_t>(c->totalSize).store(static_cast<uint32_t>(size));
    std::atomic_ref<uint32_t>(c->transferred).store(0);

    w->putFilled = IsFilledModeName(name) ||
                   (!c->chunkAnnounced && c->folderKind != OBEX_FOLDER_CARD_CONFIRMED);
    w->putChunk = c->chunkAnnounced ? c->chunkSize : kCardChunk;

    std::span<uint8_t> buffer(c->packet, sizeof c->packet);
    if (w->putFilled) {
        PacketBuilder b(buffer, kOpPut, FilledLimit(c));
        b.AddName(name).AddU32Header(kHdrLength, static_cast<uint32_t>(size));
        if (!b.ok() || !AppendData(c, b, SIZE_MAX))
            return 0;
        return b.Finish();
    }
    // Name and Length must fit the first chunk (at most 0x4000 bytes); the data follow.
    size_t headers = kPacketPrefixSize + NameHeaderSize(name) + 5;
    if (headers > std::min<size_t>(w->putChunk, kMaxChunkSize))
        return 0;
    PacketBuilder b(buffer, kOpPut);
    b.AddName(name).AddU32Header(kHdrLength, static_cast<uint32_t>(size));
    if (!b.ok() || !AppendData(c, b, w->putChunk))
        return 0;
    return b.Finish();
}

size_t BuildNextPut(ObexContext* c, Worker* w) {
    std::span<uint8_t> buffer(c->packet, sizeof c->packet);
    PacketBuilder b(buffer, kOpPut, w->putFilled ? FilledLimit(c) : OBEX_PACKET_BUFFER);
    if (!AppendData(c, b, w->putFilled ? SIZE_MAX : w->putChunk))
        return 0;
    return b.Finish();
}

}  // namespace obex
