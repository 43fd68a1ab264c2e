// Test helpers: the dictionary's side of the OBEX link played by a script. The script reads
// the client's packets, compares them byte for byte with fixtures, and answers, waits, stays
// silent or hangs up. Used by the OBEX client's tests and by those of the layers above it.
#ifndef OBEX_TESTING_SCRIPT_H
#define OBEX_TESTING_SCRIPT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeio/testing/peer.h"

namespace obex::testing {

using Bytes = std::vector<uint8_t>;
using pipeio::testing::kWaitMs;
using pipeio::testing::Peer;

// --- Fixtures of the dictionary's exchange ----------------------------------------------------

inline constexpr std::array<uint8_t, 10> kConnectRequest = {0x80, 0x00, 0x0A, 0xF0, 0x40,
                                                            0x10, 0x00, 0x40, 0x00, 0x60};
// Peer maximum 255, no chunk size: filled Puts of at most 255 bytes.
inline constexpr std::array<uint8_t, 7> kConnectAnswerShort = {0xA0, 0x00, 0x07, 0xF0,
                                                               0x40, 0x00, 0xFF};
// Peer maximum 0x1000, chunk size 255.
inline constexpr std::array<uint8_t, 10> kConnectAnswerChunk255 = {0xA0, 0x00, 0x0A, 0xF0, 0x40,
                                                                   0x10, 0x00, 0x00, 0xFF, 0x60};
inline constexpr std::array<uint8_t, 3> kSuccess = {0xA0, 0x00, 0x03};
inline constexpr std::array<uint8_t, 3> kContinue = {0x90, 0x00, 0x03};
inline constexpr std::array<uint8_t, 3> kForbidden = {0xC3, 0x00, 0x03};
inline constexpr std::array<uint8_t, 3> kDisconnectRequest = {0x81, 0x00, 0x03};
inline constexpr std::array<uint8_t, 3> kAbortRequest = {0xFF, 0x00, 0x03};
inline constexpr std::array<uint8_t, 3> kGetContinuation = {0x83, 0x00, 0x03};

template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

inline Bytes Cat(std::initializer_list<std::span<const uint8_t>> parts) {
    Bytes out;
    for (auto p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::string Hex(std::span<const uint8_t> b) {
    std::string s;
    char tmp[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(tmp, sizeof tmp, "%02X", b[i]);
        if (i)
            s += (i % 32 == 0) ? "\n" : " ";
        s += tmp;
    }
    return s;
}

// A packet: opcode, length, then the given bytes.
inline Bytes Packet(uint8_t opcode, std::initializer_list<std::span<const uint8_t>> parts) {
    Bytes p(3);
    for (auto part : parts)
        p.insert(p.end(), part.begin(), part.end());
    p[0] = opcode;
    p[1] = static_cast<uint8_t>(p.size() >> 8);
    p[2] = static_cast<uint8_t>(p.size());
    return p;
}

// A Body (0x48) or End of Body (0x49) header around `data`.
inline Bytes DataHeader(uint8_t id, std::span<const uint8_t> data) {
    Bytes h(3 + data.size());
    h[0] = id;
    h[1] = static_cast<uint8_t>(h.size() >> 8);
    h[2] = static_cast<uint8_t>(h.size());
    std::copy(data.begin(), data.end(), h.begin() + 3);
    return h;
}

inline Bytes Pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// An anonymous temporary file with known content, for Gets and Puts.
class TempFile {
  public:
    explicit TempFile(const Bytes& content = {}) : f_(std::tmpfile()) {
        if (!content.empty())
            std::fwrite(content.data(), 1, content.size(), f_);
        std::fflush(f_);
    }
    ~TempFile() {
        if (f_)
            std::fclose(f_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    FILE* get() const { return f_; }
    Bytes Content() const {
        std::fflush(f_);
        std::fseek(f_, 0, SEEK_END);
        long n = std::ftell(f_);
        Bytes b(static_cast<size_t>(n));
        std::fseek(f_, 0, SEEK_SET);
        size_t got = std::fread(b.data(), 1, b.size(), f_);
        b.resize(got);
        return b;
    }

  private:
    FILE* f_;
};

// --- The scripted dictionary ------------------------------------------------------------------

// The peer side of the connection as seen from a script.
class Script {
  public:
    explicit Script(Peer& peer) : peer_(peer) {}

    // Reads the next packet and checks it byte for byte.
    Bytes Expect(std::span<const uint8_t> want, const char* what = "") {
        auto got = peer_.ReadPacket();
        if (!got) {
            ADD_FAILURE() << "dictionary: no packet, expected " << what << "\n" << Hex(want);
            return {};
        }
        EXPECT_EQ(Hex(*got), Hex(want)) << "dictionary: packet " << what;
        return *got;
    }
    // Reads the next packet, whatever it is (empty on failure).
    Bytes Read() {
        auto got = peer_.ReadPacket();
        if (!got)
            ADD_FAILURE() << "dictionary: no packet";
        return got ? *got : Bytes{};
    }
    void Answer(std::span<const uint8_t> bytes) {
        EXPECT_TRUE(peer_.Write(bytes)) << "dictionary: answer not written";
    }
    void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Checks that the client sends nothing for `ms`.
    void ExpectQuiet(int ms) { EXPECT_TRUE(peer_.QuietFor(ms)) << "dictionary: unexpected packet"; }
    void HangUp() { peer_.Close(); }
    Peer& peer() { return peer_; }

  private:
    Peer& peer_;
};

// Runs one script at a time on its own thread against `peer`.
class ScriptThread {
  public:
    ScriptThread() = default;
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;
    ~ScriptThread() { Join(); }

    // Waits for the previous script, then starts `script`.
    void Run(Peer& peer, std::function<void(Script&)> script) {
        Join();
        thread_ = std::thread([&peer, script = std::move(script)] {
            Script s(peer);
            script(s);
        });
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::thread thread_;
};

}  // namespace obex::testing

#endif  // OBEX_TESTING_SCRIPT_H
