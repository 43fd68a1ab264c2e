// A small synchronous OBEX client for the emulator's tests. It builds its packets with the
// shared codec the way the product's client does (filled Puts for the reserved names and when
// no chunk size was announced, chunked Puts otherwise) and waits for each answer.
#ifndef DEVSIM_TEST_CLIENT_H
#define DEVSIM_TEST_CLIENT_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "obex/packet.h"
#include "pipeio/testing/peer.h"

namespace devsim::testing {

struct GetResult {
    uint8_t code = 0;  // the last answer's code (0 when none came)
    std::vector<uint8_t> data;
    int answers = 0;
    std::optional<uint32_t> length;  // Length header, when one came
    size_t largestAnswer = 0;
};

struct PutResult {
    uint8_t code = 0;
    int packets = 0;
};

class TestClient {
  public:
    // Connects the socket (no OBEX Connect yet); false when nothing listens.
    bool Open(const std::string& endpoint);
    bool open() const { return peer_.valid(); }
    pipeio::testing::Peer& peer() { return peer_; }
    void Close() { peer_.Close(); }

    // Sends one packet and reads one answer; nullopt when none comes in time.
    std::optional<std::vector<uint8_t>> Exchange(std::span<const uint8_t> packet,
                                                 int timeoutMs = pipeio::testing::kWaitMs);
    // Code of the answer to `packet`, 0 when none came.
    uint8_t Code(std::span<const uint8_t> packet, int timeoutMs = pipeio::testing::kWaitMs);

    // The dictionary's Connect; the answer as checked by the product's client.
    std::optional<obex::ConnectAnswer> Connect();
    uint8_t Disconnect();
    uint8_t Abort();
    uint8_t SetPath(const std::string& path, bool noCreate = true);
    GetResult Get(const std::string& name);
    // `declareLength` false leaves the Length header out (as some PCs do).
    PutResult Put(const std::string& name, std::span<const uint8_t> data,
                  bool declareLength = true);
    PutResult Put(const std::string& name, const std::string& data) {
        return Put(name, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    }

    // What the product's content operations send.
    bool StartContents(const std::string& folderPath, const std::string& id,
                       const std::string& title);
    uint8_t EndContents(bool cancelled);
    uint8_t Remove(const std::string& name);

    const obex::ConnectAnswer& connectAnswer() const { return answer_; }

  private:
    pipeio::testing::Peer peer_;
    obex::ConnectAnswer answer_;
};

std::vector<uint8_t> Bytes(const std::string& s);
std::string Text(const std::vector<uint8_t>& v);
// Deterministic test data of `size` bytes.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1);

}  // namespace devsim::testing

#endif  // DEVSIM_TEST_CLIENT_H
