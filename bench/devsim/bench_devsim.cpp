// Throughput of the emulator for CD-track-sized transfers: Puts in the announced 16 KiB
// chunks and Gets in 4 KiB answers, over a unix socket to a server on its own thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "obex/packet.h"
#include "pipeio/endpoint.h"
#include "server.h"

namespace {

namespace fs = std::filesystem;

// Runs a devsim server on its own thread behind a unix socket in a fresh temporary folder, and
// talks to it over one blocking client socket that is already connected and set to the CD001
// folder when the constructor returns; Put and Get send one packet at a time and wait for each
// answer through Exchange.
class Bench {
  public:
    Bench() {
        std::string dir = (fs::temp_directory_path() / "devsim-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so dir holds the name of the folder it created.
        if (!mkdtemp(dir.data()))
            std::abort();
        dir_ = dir;
        devsim::ServerConfig config;
        config.endpoint = "unix:" + (dir_ / "d.sock").string();
        config.root = dir_ / "root";
        config.changes.capacityInternal = 4ull << 30;
        server_ = std::make_unique<devsim::Server>(config);
        std::string why;
        if (!server_->Start(&why))
            std::abort();
        // Run blocks until the destructor calls Stop.
        thread_ = std::thread([this] { server_->Run(); });
        fd_ = pipeio::ConnectEndpoint(*pipeio::ParseEndpoint(config.endpoint));
        // Clearing O_NONBLOCK makes write and read in Exchange and ReadExact wait instead of
        // returning early.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        std::vector<uint8_t> p(16);
        p.resize(obex::BuildConnectRequest(p));
        Exchange(p);
        p.assign(64, 0);
        // Put and Get below use a bare file name, which lands in the folder set here.
        p.resize(obex::BuildSetPathRequest(p, 0, 0, "\\_INTERNAL_00\\SOUND\\CD001"));
        Exchange(p);
    }
    // The client socket is closed and the server stopped and joined before the server object and
    // its folder are removed.
    ~Bench() {
        close(fd_);
        server_->Stop();
        thread_.join();
        server_.reset();
        fs::remove_all(dir_);
    }

    // Sends the whole packet, then reads the 3-byte head, whose last two bytes give the answer's
    // total length including the head. The full answer is kept in answer_ for Get, and its first
    // byte, the response code, is returned.
    uint8_t Exchange(const std::vector<uint8_t>& p) {
        size_t done = 0;
        while (done < p.size())
            done += static_cast<size_t>(write(fd_, p.data() + done, p.size() - done));
        uint8_t head[3];
        ReadExact(head, 3);
        size_t len = obex::ReadU16(head + 1);
        answer_.resize(len);
        std::copy(head, head + 3, answer_.begin());
        ReadExact(answer_.data() + 3, len - 3);
        return head[0];
    }

    // Sends the data in pieces of at most 0x4000 bytes; 1 MiB goes out as 64 packets, only the
    // first with name and length headers, and the 64th as PutFinal with End of Body. An answer
    // other than Continue ends the loop early.
    void Put(const std::vector<uint8_t>& data) {
        size_t sent = 0;
        bool first = true;
        std::vector<uint8_t> p(obex::kMaxPacketLength);
        for (;;) {
            // Finish shrank p to the previous packet's length, so it is grown back before building
            // the next one.
            p.resize(obex::kMaxPacketLength);
            obex::PacketBuilder b(p, obex::kOpPut);
            if (first)
                b.AddName("trc00001.mv2").AddU32Header(obex::kHdrLength, data.size());
            first = false;
            size_t n = std::min<size_t>(data.size() - sent, 0x4000);
            bool last = sent + n == data.size();
            b.AddBytesHeader(last ? obex::kHdrEndOfBody : obex::kHdrBody,
                             std::span(data.data() + sent, n));
            if (last)
                b.SetOpcode(obex::kOpPutFinal);
            p.resize(b.Finish());
            sent += n;
            uint8_t code = Exchange(p);
            if (last || code != obex::kRspContinue)
                return;
        }
    }

    // Adds up the body bytes of each answer and sends a 3-byte continuation for as long as the
    // answer is Continue.
    size_t Get() {
        std::vector<uint8_t> p(64);
        p.resize(obex::BuildGetRequest(p, "trc00001.mv2"));
        size_t got = 0;
        for (;;) {
            uint8_t code = Exchange(p);
            auto s = obex::SummarizeAnswer(answer_);
            got += s->body.size();
            if (code != obex::kRspContinue)
                return got;
            p.assign(3, 0);
            obex::BuildGetContinuation(p);
        }
    }

  private:
    void ReadExact(uint8_t* out, size_t n) {
        size_t have = 0;
        while (have < n)
            have += static_cast<size_t>(read(fd_, out + have, n - have));
    }

    fs::path dir_;
    std::unique_ptr<devsim::Server> server_;
    std::thread thread_;
    int fd_ = -1;
    std::vector<uint8_t> answer_;
};

void BM_PutTrack(benchmark::State& state) {
    Bench bench;
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state)
        bench.Put(data);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PutTrack)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetTrack(benchmark::State& state) {
    Bench bench;
    // The file is put once before the timed loop so that every Get has the whole track to fetch.
    bench.Put(std::vector<uint8_t>(static_cast<size_t>(state.range(0)), 0x5A));
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Get());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GetTrack)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
