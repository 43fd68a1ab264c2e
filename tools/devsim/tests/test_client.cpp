/*
 * Drives the emulator from the PC side, one blocking request and answer at a time. Open connects a
 * pipeio endpoint, and Exchange writes a packet and reads one answer. Every OBEX operation builds
 * its packet with the obex codec and goes through Exchange. Connect keeps the checked connect
 * answer in answer_, and Put reads it to choose between chunked and filled packets, so Put before
 * any successful Connect works from a default-constructed answer. Get and Put loop over several
 * packets until the server ends the transfer or answers with an unexpected code.
 */
#include "test_client.h"

#include <fcntl.h>

#include <algorithm>

#include "pipeio/endpoint.h"

namespace devsim::testing {

namespace {

// Exact, case-sensitive matches. Put never chunks these names, even when the connect answer
// announced a chunk size.
bool IsReservedPutName(const std::string& n) {
    return n == "_Unlock" || n == "_UserId" || n == "_SdFormat" || n == "_Lock" || n == "_Remove" ||
           n == "_CName";
}

}  // namespace

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Text(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    // The seed is mixed before a linear congruential step, and each byte takes bits 16 to 23 of
    // the state. The same size and seed always give the same bytes, and seed 0 starts from state
    // 1.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

bool TestClient::Open(const std::string& endpoint) {
    auto e = pipeio::ParseEndpoint(endpoint);
    if (!e)
        return false;
    int fd = pipeio::ConnectEndpoint(*e);
    if (fd < 0)
        return false;
    // Clears only O_NONBLOCK and keeps the other status flags, so the synchronous peer works on a
    // blocking socket.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    peer_ = pipeio::testing::Peer(fd);
    return true;
}

std::optional<std::vector<uint8_t>> TestClient::Exchange(std::span<const uint8_t> packet,
                                                         int timeoutMs) {
    // A failed write returns without reading, so callers cannot tell it apart from an answer that
    // never came.
    if (!peer_.Write(packet))
        return std::nullopt;
    return peer_.ReadPacket(timeoutMs);
}

uint8_t TestClient::Code(std::span<const uint8_t> packet, int timeoutMs) {
    auto a = Exchange(packet, timeoutMs);
    // 0 stands for "no answer", the same convention GetResult and PutResult use.
    return a ? (*a)[0] : 0;
}

std::optional<obex::ConnectAnswer> TestClient::Connect() {
    std::vector<uint8_t> req(obex::kConnectRequestLength);
    obex::BuildConnectRequest(req);
    auto a = Exchange(req);
    if (!a)
        return std::nullopt;
    // The product receives the answer over its request buffer.
    std::vector<uint8_t> buffer = req;
    // The answer is laid over a copy of the request, grown to the longer of the two. Bytes past a
    // short answer therefore keep the request's bytes, as in the product's shared buffer, and
    // CheckConnectAnswer sees the same leftovers the product would.
    buffer.resize(std::max(a->size(), buffer.size()));
    std::copy(a->begin(), a->end(), buffer.begin());
    auto checked = obex::CheckConnectAnswer(buffer);
    // Only a successful check replaces answer_, so a failed Connect leaves the earlier answer in
    // force for Put.
    if (checked)
        answer_ = *checked;
    return checked;
}

uint8_t TestClient::Disconnect() {
    std::vector<uint8_t> p(3);
    obex::BuildDisconnectRequest(p);
    return Code(p);
}

uint8_t TestClient::Abort() {
    std::vector<uint8_t> p(3);
    obex::BuildAbortRequest(p);
    return Code(p);
}

uint8_t TestClient::SetPath(const std::string& path, bool noCreate) {
    std::vector<uint8_t> p(obex::kMaxPacketLength);
    // The product sends "\\" as an empty name.
    std::string name = path == "\\" ? std::string() : path;
    // The packet is trimmed to the length the builder reports. With noCreate false the flags are
    // 0.
    p.resize(obex::BuildSetPathRequest(p, noCreate ? obex::kSetPathNoCreate : 0, 0, name));
    return Code(p);
}

GetResult TestClient::Get(const std::string& name) {
    GetResult r;
    std::vector<uint8_t> p(obex::kMaxPacketLength);
    p.resize(obex::BuildGetRequest(p, name));
    // Each answer is counted and its code and size recorded before anything else, so the result
    // still describes a failed last answer.
    for (;;) {
        auto a = Exchange(p);
        if (!a)
            return r;
        ++r.answers;
        r.code = (*a)[0];
        r.largestAnswer = std::max(r.largestAnswer, a->size());
        if (r.code != obex::kRspSuccess && r.code != obex::kRspContinue)
            return r;
        auto s = obex::SummarizeAnswer(*a);
        if (!s || s->malformed) {
            // A malformed answer reports 0, so a test cannot take it for success even though its
            // code byte said so.
            r.code = 0;
            return r;
        }
        if (s->objectLength)
            r.length = s->objectLength;
        r.data.insert(r.data.end(), s->body.begin(), s->body.end());
        if (s->endOfBody)
            return r;
        // Later requests are bare 3-byte continuations, and the name is not sent again.
        p.assign(3, 0);
        obex::BuildGetContinuation(p);
    }
}

PutResult TestClient::Put(const std::string& name, std::span<const uint8_t> data,
                          bool declareLength) {
    PutResult r;
    bool chunked = answer_.hasChunk && !IsReservedPutName(name);
    // Chunked: packets may reach kMaxPacketLength, but each carries at most chunkSize body bytes.
    // Filled: the peer's maximum packet is the limit, and the body takes what fits. Progress
    // follows area.size(), which can be smaller than requested. Example: 10 bytes with chunkSize 4
    // go as 4, 4 and 2, in three packets.
    size_t limit = chunked ? obex::kMaxPacketLength : answer_.peerMaxPacket;
    size_t chunk = chunked ? answer_.chunkSize : obex::kMaxPacketLength;
    size_t sent = 0;
    bool first = true;
    for (;;) {
        std::vector<uint8_t> p(obex::kMaxPacketLength);
        obex::PacketBuilder b(p, obex::kOpPut, limit);
        if (first) {
            b.AddName(name);
            if (declareLength)
                b.AddU32Header(obex::kHdrLength, static_cast<uint32_t>(data.size()));
        }
        size_t left = data.size() - sent;
        auto area = b.BeginBytesHeader(std::min(left, chunk));
        std::copy_n(data.begin() + sent, area.size(), area.begin());
        sent += area.size();
        bool last = sent == data.size();
        uint8_t id = last ? obex::kHdrEndOfBody : obex::kHdrBody;
        // Empty data is last at once, so it is sent as one PutFinal with an empty EndOfBody
        // header.
        if (!area.empty())
            b.EndBytesHeader(id, area.size());
        else
            b.AddBytesHeader(id, {});
        if (last)
            b.SetOpcode(obex::kOpPutFinal);
        p.resize(b.Finish());
        ++r.packets;
        first = false;
        auto a = Exchange(p);
        r.code = a ? (*a)[0] : 0;
        // Any answer other than Continue ends the loop, including 0 for none.
        if (last || r.code != obex::kRspContinue)
            return r;
    }
}

bool TestClient::StartContents(const std::string& folderPath, const std::string& id,
                               const std::string& title) {
    // Each step must succeed before the next is sent. noCreate is false, so the folder may be
    // created.
    if (SetPath(folderPath, false) != obex::kRspSuccess)
        return false;
    uint8_t zero = 0;
    if (Put("_Unlock", std::span(&zero, 1)).code != obex::kRspSuccess)
        return false;
    // Id and title are each followed by one NUL byte.
    std::string body = id + std::string(1, '\0') + title + std::string(1, '\0');
    return Put("_CName", body).code == obex::kRspSuccess;
}

uint8_t TestClient::EndContents(bool cancelled) {
    // One payload byte: 1 when cancelled, otherwise 0.
    uint8_t b = cancelled ? 1 : 0;
    return Put("_Lock", std::span(&b, 1)).code;
}

uint8_t TestClient::Remove(const std::string& name) {
    return Put("_Remove", name + std::string(1, '\0')).code;
}

}  // namespace devsim::testing
