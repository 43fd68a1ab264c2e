// dops5_cn against a dictionary played by a script, with a window that collects the
// completion messages and is pumped by the test's thread.
#ifndef DEVOPS_TESTS_DOPS_FIXTURE_H
#define DEVOPS_TESTS_DOPS_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devops/dops.h"
#include "obex/packet.h"
#include "obex/testing/script.h"
#include "platform/messages.h"
#include "testsupport/temp_env.h"

namespace dopstest {

using namespace obex::testing;
namespace fs = std::filesystem;

using Table = std::array<int8_t, DOPS_TIMEOUT_ENTRIES>;

// The idle tick in these tests: time-outs of a few ticks stay short.
inline constexpr const char* kTickMs = "20";
// Silence that spans many ticks (a countdown of 0 must sit it out).
inline constexpr int kManyTicksMs = 300;

struct Completion {
    int64_t code = -1;  // -1: nothing arrived in time
    plat::LPARAM lParam = 0;
};

inline bool IsFinal(int64_t code) {
    return code != DOPS_PROGRESS;
}

// A window owned by the test's thread that records every completion message.
class TestWindow {
  public:
    TestWindow() {
        hwnd_ = plat::CreateMessageWindow([this](plat::HWND h, plat::UINT msg, plat::WPARAM wp,
                                                 plat::LPARAM lp) -> plat::LRESULT {
            if (msg == DOPS_MESSAGE)
                messages_.push_back({static_cast<int64_t>(wp), lp});
            return plat::DefWindowProc(h, msg, wp, lp);
        });
    }
    ~TestWindow() { plat::DestroyWindow(hwnd_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    plat::HWND hwnd() const { return hwnd_; }

    // Pumps until a final message not returned yet arrives; code -1 after kWaitMs.
    Completion WaitFinal() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            Pump();
            for (; finalSeen_ < messages_.size(); ++finalSeen_) {
                if (IsFinal(messages_[finalSeen_].code))
                    return messages_[finalSeen_++];
            }
            if (std::chrono::steady_clock::now() > deadline)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Pumps for `ms`: to see that nothing (more) arrives.
    void PumpFor(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Pump();
    }

    // Pumps until `n` progress messages arrived in all (false after kWaitMs).
    bool WaitProgress(size_t n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (Progress().size() < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    const std::vector<Completion>& messages() const { return messages_; }
    std::vector<int64_t> Progress() const {
        std::vector<int64_t> out;
        for (const Completion& m : messages_) {
            if (m.code == DOPS_PROGRESS)
                out.push_back(m.lParam);
        }
        return out;
    }
    size_t Finals() const {
        size_t n = 0;
        for (const Completion& m : messages_)
            n += IsFinal(m.code);
        return n;
    }

  private:
    void Pump() {
        plat::MSG m;
        while (plat::PeekMessage(&m, nullptr, 0, 0, plat::PM_REMOVE))
            plat::DispatchMessage(&m);
    }

    plat::HWND hwnd_ = nullptr;
    std::vector<Completion> messages_;
    size_t finalSeen_ = 0;
};

// One-shot signal between the test and the dictionary's script.
class Gate {
  public:
    void Open() { promise_.set_value(); }
    bool Wait() {
        return future_.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    }

  private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

inline Bytes FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes Text(std::string_view s, bool withZero = false) {
    Bytes b(s.begin(), s.end());
    if (withZero)
        b.push_back(0);
    return b;
}

// A request as the dictionary sees it.
inline obex::PacketSummary Summary(const Bytes& packet) {
    auto s = obex::SummarizeRequest(packet);
    EXPECT_TRUE(s.has_value()) << Hex(packet);
    return s.value_or(obex::PacketSummary{});
}

// Reads a SetPath and checks its flags and path.
inline void ExpectSetPath(Script& s, const std::string& path, uint8_t flags) {
    obex::PacketSummary p = Summary(s.Read());
    EXPECT_EQ(p.opcode, obex::kOpSetPath);
    EXPECT_EQ(p.setPathFlags, flags);
    EXPECT_EQ(p.setPathConstants, 0);
    EXPECT_EQ(p.name.value_or("<none>"), path == "\\" ? "" : path);
}

// Reads a Get and checks its name.
inline void ExpectGet(Script& s, const std::string& name) {
    obex::PacketSummary p = Summary(s.Read());
    EXPECT_EQ(p.opcode, obex::kOpGetFinal);
    EXPECT_EQ(p.name.value_or("<none>"), name);
}

// A final Get answer carrying `body` in an End of Body header.
inline Bytes GetAnswer(const Bytes& body) {
    const size_t length = 6 + body.size();
    Bytes p(length);
    p[0] = obex::kRspSuccess;
    obex::WriteU16(&p[1], static_cast<uint16_t>(length));
    p[3] = obex::kHdrEndOfBody;
    obex::WriteU16(&p[4], static_cast<uint16_t>(body.size() + 3));
    std::copy(body.begin(), body.end(), p.begin() + 6);
    return p;
}

// Reads a whole Put, answering "continue" to every packet but the final one, and returns the
// first packet's summary with the body of all packets.
inline obex::PacketSummary ReadPut(Script& s, std::span<const uint8_t> finalAnswer = kSuccess) {
    obex::PacketSummary first = Summary(s.Read());
    obex::PacketSummary p = first;
    while (p.opcode == obex::kOpPut) {
        s.Answer(kContinue);
        p = Summary(s.Read());
        first.body.insert(first.body.end(), p.body.begin(), p.body.end());
    }
    s.Answer(finalAnswer);
    return first;
}

class DopsTest : public ::testing::Test {
  protected:
    // No time-outs unless a test sets them; the OBEX client waits for answers as long as it
    // takes (only the idle ticks count), and never resends.
    static constexpr Table kNoTimeouts = {};
    static constexpr DopsTransportSettings kSettings = {1000, 0xFF, 300, 0xFFFFFFFF, 0, 0, 0};

    void SetUp() override {
        setenv(OBEX_IDLE_TICK_ENV, kTickMs, 1);
        tempDir_ = testsupport::ScratchDir("tmp");
        setenv("TMPDIR", tempDir_.c_str(), 1);
        listener_ = std::make_unique<pipeio::testing::Listener>(
            (testsupport::ScratchDir("dev") / "d.sock").string());
        ASSERT_TRUE(listener_->valid());
        listener_->UseAsDevice();
    }

    void TearDown() override {
        DOPS_Deinit(&ctx_);
        JoinDevice();
        EXPECT_EQ(DopFiles(), std::vector<std::string>{}) << "after DOPS_Deinit";
        unsetenv("SONABRIX_DEVICE");
    }

    // DOPS_Init with the dictionary listening, and its side of the connection.
    void Open(const Table& table = kNoTimeouts) {
        ASSERT_EQ(DOPS_Init(&ctx_, table.data(), &kSettings), DOPS_INIT_OK);
        peer_ = listener_->Accept();
        ASSERT_TRUE(peer_.valid());
    }

    // Open and connect; the dictionary takes packets of at most 255 bytes and no chunk size,
    // so every Put travels in filled packets.
    void OpenConnected(const Table& table = kNoTimeouts) {
        Open(table);
        ConnectOpened();
    }

    // Connects the opened context.
    void ConnectOpened() {
        Device([](Script& s) {
            s.Expect(kConnectRequest, "connect");
            s.Answer(kConnectAnswerShort);
        });
        ASSERT_EQ(DOPS_Connect(&ctx_, hwnd()), 1);
        ASSERT_EQ(Final().code, DOPS_OK);
        JoinDevice();
    }

    void Device(std::function<void(Script&)> script) { scripts_.Run(peer_, std::move(script)); }
    void JoinDevice() { scripts_.Join(); }

    plat::HWND hwnd() const { return window_.hwnd(); }

    // The next final message. Every finish but a time-out has removed its temporary file.
    Completion Final() {
        Completion c = window_.WaitFinal();
        EXPECT_NE(c.code, -1) << "no final message";
        if (c.code != DOPS_TIMEOUT) {
            EXPECT_EQ(DopFiles(), std::vector<std::string>{}) << "after code " << c.code;
        }
        return c;
    }

    // Names of the library's temporary files in the temp folder.
    std::vector<std::string> DopFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(tempDir_, ec)) {
            std::string name = e.path().filename().string();
            if (name.starts_with("DOP"))
                out.push_back(name);
        }
        return out;
    }

    DopsContext ctx_{};
    TestWindow window_;
    fs::path tempDir_;
    std::unique_ptr<pipeio::testing::Listener> listener_;
    Peer peer_;
    ScriptThread scripts_;
};

}  // namespace dopstest

#endif  // DEVOPS_TESTS_DOPS_FIXTURE_H
