// DOPS_Send of files of typical track sizes to a dictionary that answers every packet at once
// (chunk size 0x4000), and DOPS_GetCapacity as the smallest round trip. What is measured is the
// library's part (copy to the temporary file, the frame, one completion per packet) plus the
// OBEX client and the socket; the dictionary itself costs nothing here.
//
//   build/release/bin/bench_devops
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devops/dops.h"
#include "pipeio/testing/peer.h"
#include "platform/messages.h"

namespace {

namespace fs = std::filesystem;
using pipeio::testing::Peer;

// Connect answer: peer maximum 0x4000, chunk size 0x4000.
constexpr uint8_t kConnectAnswer[] = {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x40, 0x00, 0x40, 0x00, 0x60};
constexpr uint8_t kSuccess[] = {0xA0, 0x00, 0x03};
constexpr uint8_t kContinue[] = {0x90, 0x00, 0x03};
// "_Cap": 8 bytes in an End of Body header.
constexpr uint8_t kCapAnswer[] = {0xA0, 0x00, 0x0E, 0x49, 0x00, 0x0B, 0x00,
                                  0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00};

// Answers every request as soon as it arrives, until the connection ends.
void Dictionary(Peer* peer) {
    for (;;) {
        auto p = peer->ReadPacket(60'000);
        if (!p)
            return;
        switch ((*p)[0]) {
            case 0x80:
                peer->Write(kConnectAnswer);
                break;
            case 0x02:
                peer->Write(kContinue);
                break;
            case 0x83:
                peer->Write(kCapAnswer);
                break;
            default:
                peer->Write(kSuccess);
                break;
        }
    }
}

struct Session {
    Session() {
        char tmpl[] = "/tmp/bench_devops.XXXXXX";
        root = mkdtemp(tmpl);
        setenv("TMPDIR", root.c_str(), 1);
        listener = std::make_unique<pipeio::testing::Listener>((root / "d.sock").string());
        listener->UseAsDevice();
        hwnd = plat::CreateMessageWindow(
            [this](plat::HWND h, plat::UINT msg, plat::WPARAM wp, plat::LPARAM lp) {
                if (msg == DOPS_MESSAGE && wp != DOPS_PROGRESS)
                    last = static_cast<int>(wp), done = true;
                return plat::DefWindowProc(h, msg, wp, lp);
            });
        if (DOPS_Init(&ctx, nullptr, nullptr) != DOPS_INIT_OK)
            std::abort();
        peer = listener->Accept();
        device = std::thread(Dictionary, &peer);
        if (Run([&] { return DOPS_Connect(&ctx, hwnd); }) != DOPS_OK)
            std::abort();
    }
    ~Session() {
        DOPS_Deinit(&ctx);
        device.join();
        plat::DestroyWindow(hwnd);
        fs::remove_all(root);
    }

    // Starts a request and pumps until its final message.
    template <typename F>
    int Run(F start) {
        done = false;
        if (!start())
            return -1;
        plat::MSG m;
        while (!done) {
            if (plat::GetMessage(&m, nullptr, 0, 0) <= 0)
                return -1;
            plat::DispatchMessage(&m);
        }
        return last;
    }

    fs::path root;
    std::unique_ptr<pipeio::testing::Listener> listener;
    Peer peer;
    std::thread device;
    plat::HWND hwnd = nullptr;
    DopsContext ctx{};
    bool done = false;
    int last = -1;
};

void BM_Send(benchmark::State& state) {
    Session s;
    const size_t size = static_cast<size_t>(state.range(0));
    FILE* f = std::tmpfile();
    std::vector<char> data(size, 'x');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fflush(f);
    for (auto _ : state) {
        if (s.Run([&] { return DOPS_Send(&s.ctx, f, "trc00001.mv2", s.hwnd); }) != DOPS_OK) {
            state.SkipWithError("send failed");
            break;
        }
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
// A minute of 16 kHz audio is some hundreds of KiB; a CD title is a few MiB in all.
BENCHMARK(BM_Send)
    ->Arg(4 << 10)
    ->Arg(256 << 10)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GetCapacity(benchmark::State& state) {
    Session s;
    for (auto _ : state) {
        if (s.Run([&] { return DOPS_GetCapacity(&s.ctx, "\\_INTERNAL_00", s.hwnd); }) != DOPS_OK) {
            state.SkipWithError("query failed");
            break;
        }
    }
}
BENCHMARK(BM_GetCapacity)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
