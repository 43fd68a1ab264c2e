// Put and Get of a 50 MB file to a sink dictionary over a unix socket, each iteration next to
// the raw throughput of the same kind of socket, measured back to back so that both see the
// same machine load:
//   RawStream   16 KiB writes, no answers: what the socket moves at most
//   ObexPut     OBEX Put in 16 KiB chunks (the dictionary announces chunk size 0x4000);
//               raw_MBps: the same exchange done by hand (16 KiB packet out, 3-byte answer
//               back, next packet), the ceiling of a protocol with one packet in flight
//   ObexGet     OBEX Get, answers of 4096 bytes (the client's maximum packet); raw_MBps: the
//               same exchange by hand (3-byte request, 4 KiB answer)
// Counters: MBps (the transfer through the client), raw_MBps, of_raw (MBps / raw_MBps).
// Run: build/release/bin/bench_obex
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "obex/obexlink.h"
#include "obex/packet.h"
#include "pipeio/endpoint.h"
#include "pipeio/pipeio.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFileSize = 50u * 1000 * 1000;
constexpr size_t kChunk = 0x4000;
constexpr size_t kGetData = OBEX_RECEIVE_CAPACITY - 6;  // answer: prefix + Body header
constexpr double kMB = 1e6;

bool ReadExact(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool ReadPacket(int fd, std::vector<uint8_t>& buf) {
    buf.resize(3);
    if (!ReadExact(fd, buf.data(), 3))
        return false;
    size_t len = (size_t{buf[1]} << 8) | buf[2];
    if (len < 3)
        return false;
    buf.resize(len);
    return ReadExact(fd, buf.data() + 3, len - 3);
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A listening unix socket in a private folder, with SONABRIX_DEVICE pointing at it.
class Endpoint {
  public:
    Endpoint() {
        char tmpl[] = "/tmp/sonabrix-bench-XXXXXX";
        dir_ = mkdtemp(tmpl);
        text_ = "unix:" + dir_ + "/d.sock";
        setenv("SONABRIX_DEVICE", text_.c_str(), 1);
        listenFd_ = pipeio::ListenEndpoint(*pipeio::ParseEndpoint(text_));
    }
    ~Endpoint() {
        close(listenFd_);
        std::filesystem::remove_all(dir_);
    }
    int Accept() const { return accept(listenFd_, nullptr, nullptr); }
    const std::string& text() const { return text_; }

  private:
    std::string dir_;
    std::string text_;
    int listenFd_;
};

// A plain blocking client socket to the endpoint and the accepted server side.
struct RawPair {
    int client = -1;
    int server = -1;
    explicit RawPair(const Endpoint& ep) {
        client = pipeio::ConnectEndpoint(*pipeio::ParseEndpoint(ep.text()));
        server = ep.Accept();
        fcntl(client, F_SETFL, 0);
    }
    ~RawPair() {
        close(client);
        close(server);
    }
};

// The OBEX exchange without the library, 50 MB of it: packet out, answer back, next packet.
double RawStopAndWaitSeconds(const RawPair& pair, size_t requestData, size_t answerData) {
    std::vector<uint8_t> request(3 + (requestData ? requestData + 3 : 0), 0x5A);
    std::vector<uint8_t> answer(3 + (answerData ? answerData + 3 : 0), 0x6B);
    request[0] = requestData ? obex::kOpPut : obex::kOpGetFinal;
    obex::WriteU16(&request[1], static_cast<uint16_t>(request.size()));
    answer[0] = obex::kRspContinue;
    obex::WriteU16(&answer[1], static_cast<uint16_t>(answer.size()));
    size_t perRound = requestData ? requestData : answerData;
    size_t rounds = (kFileSize + perRound - 1) / perRound;
    auto start = Clock::now();
    std::thread sink([&] {
        std::vector<uint8_t> in;
        for (size_t i = 0; i < rounds; ++i) {
            if (!ReadPacket(pair.server, in))
                break;
            WriteAll(pair.server, answer.data(), answer.size());
        }
    });
    std::vector<uint8_t> in;
    for (size_t i = 0; i < rounds; ++i) {
        WriteAll(pair.client, request.data(), request.size());
        ReadPacket(pair.client, in);
    }
    sink.join();
    return Seconds(start);
}

struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    int32_t final = 0;
    static int32_t Callback(void* user, int32_t, int32_t reason, int32_t) {
        auto* w = static_cast<Waiter*>(user);
        if (reason == OBEX_REASON_DONE || reason == OBEX_REASON_FAILED) {
            std::lock_guard lk(w->mu);
            w->final = reason;
            w->cv.notify_all();
        }
        return 1;
    }
    int32_t Wait() {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return final != 0; });
        int32_t r = final;
        final = 0;
        return r;
    }
};

// The client connected to a sink dictionary that announces 16 KiB chunks, and a raw socket
// pair on the same endpoint.
struct Rig {
    Endpoint ep;
    PipeContext pipe{};
    ObexContext* ctx = new ObexContext{};
    Waiter waiter;
    int server = -1;
    RawPair* raw = nullptr;

    Rig() {
        if (PipeOpen(&pipe) != 0)
            std::abort();
        server = ep.Accept();
        raw = new RawPair(ep);
        OBEX_Init(ctx, &pipe, Waiter::Callback, &waiter);
        OBEX_ReqConnect(ctx);
        std::vector<uint8_t> in;
        ReadPacket(server, in);
        uint8_t answer[10];
        obex::BuildConnectAnswer(answer, obex::kRspSuccess, 0x1000, kChunk);
        WriteAll(server, answer, sizeof answer);
        if (waiter.Wait() != OBEX_REASON_DONE)
            std::abort();
    }
    ~Rig() {
        OBEX_Deinit(ctx);
        delete ctx;
        PipeClose(&pipe);
        close(server);
        delete raw;
    }
};

FILE* FileOf(size_t size) {
    FILE* f = std::tmpfile();
    std::vector<uint8_t> block(1 << 20, 0x3C);
    for (size_t done = 0; done < size; done += block.size()) {
        std::fwrite(block.data(), 1, std::min(block.size(), size - done), f);
    }
    std::fflush(f);
    return f;
}

void SetCounters(benchmark::State& state, double obexSeconds, double rawSeconds) {
    double n = static_cast<double>(state.iterations()) * kFileSize / kMB;
    state.counters["MBps"] = n / obexSeconds;
    state.counters["raw_MBps"] = n / rawSeconds;
    state.counters["of_raw"] = rawSeconds / obexSeconds;
}

void RawStream(benchmark::State& state) {
    Endpoint ep;
    RawPair pair(ep);
    std::vector<uint8_t> block(kChunk, 0x5A);
    for (auto _ : state) {
        std::thread sink([&] {
            std::vector<uint8_t> in(kChunk);
            size_t got = 0;
            while (got < kFileSize) {
                ssize_t r = read(pair.server, in.data(), in.size());
                if (r <= 0)
                    break;
                got += static_cast<size_t>(r);
            }
        });
        for (size_t sent = 0; sent < kFileSize; sent += kChunk) {
            WriteAll(pair.client, block.data(), std::min(kChunk, kFileSize - sent));
        }
        sink.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Per iteration: the raw exchange, then the same 50 MB through the client against `sink`
// (the dictionary's side, on its own thread) for the request that `start` queues.
template <typename Sink, typename Start>
void Measure(benchmark::State& state, Rig& rig, size_t requestData, size_t answerData, Sink sink,
             Start start) {
    double obexSeconds = 0, rawSeconds = 0;
    for (auto _ : state) {
        rawSeconds += RawStopAndWaitSeconds(*rig.raw, requestData, answerData);
        auto begin = Clock::now();
        std::thread dictionary(sink);
        start();
        if (rig.waiter.Wait() != OBEX_REASON_DONE)
            state.SkipWithError("transfer failed");
        dictionary.join();
        double s = Seconds(begin);
        obexSeconds += s;
        state.SetIterationTime(s);
    }
    SetCounters(state, obexSeconds, rawSeconds);
}

void ObexPut(benchmark::State& state) {
    Rig rig;
    FILE* f = FileOf(kFileSize);
    ObexFileRequest request{f, "bench.mv2"};
    auto sink = [&] {
        std::vector<uint8_t> in;
        const uint8_t more[3] = {0x90, 0x00, 0x03}, done[3] = {0xA0, 0x00, 0x03};
        while (ReadPacket(rig.server, in)) {
            bool last = in[0] == obex::kOpPutFinal;
            WriteAll(rig.server, last ? done : more, 3);
            if (last)
                break;
        }
    };
    Measure(state, rig, kChunk, 0, sink, [&] { OBEX_ReqPut(rig.ctx, &request); });
    std::fclose(f);
}

void ObexGet(benchmark::State& state) {
    Rig rig;
    FILE* f = std::tmpfile();
    ObexFileRequest request{f, "bench.mv2"};
    std::vector<uint8_t> data(kGetData, 0x3C);
    auto sink = [&] {
        std::vector<uint8_t> in, out(OBEX_RECEIVE_CAPACITY);
        size_t sent = 0;
        while (ReadPacket(rig.server, in)) {
            size_t n = std::min(kGetData, kFileSize - sent);
            sent += n;
            bool last = sent == kFileSize;
            obex::PacketBuilder b(out, last ? obex::kRspSuccess : obex::kRspContinue);
            b.AddBytesHeader(last ? obex::kHdrEndOfBody : obex::kHdrBody,
                             std::span<const uint8_t>(data.data(), n));
            WriteAll(rig.server, out.data(), b.Finish());
            if (last)
                break;
        }
    };
    Measure(state, rig, 0, kGetData, sink, [&] { OBEX_ReqGet(rig.ctx, &request); });
    std::fclose(f);
}

BENCHMARK(RawStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(ObexPut)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(ObexGet)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
