// The OBEX client against a dictionary played by a script on its own thread: the script
// reads the client's packets, compares them byte for byte with fixtures, and answers, waits,
// stays silent or hangs up.
#ifndef OBEX_TESTS_CLIENT_FIXTURE_H
#define OBEX_TESTS_CLIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "obex/obexlink.h"
#include "obex/testing/script.h"
#include "pipeio/pipeio.h"
#include "pipeio/testing/peer.h"
#include "testsupport/temp_env.h"

namespace obextest {

using namespace obex::testing;

struct Report {
    int32_t state;
    int32_t reason;
    int32_t percent;
};

// Records the client's reports and gives its verdicts.
class Reports {
  public:
    // The verdict for reasons 15 and 30; the default goes on.
    std::function<int32_t(const Report&)> verdict = [](const Report&) { return 1; };

    static int32_t Callback(void* user, int32_t state, int32_t reason, int32_t percent) {
        auto* self = static_cast<Reports*>(user);
        Report r{state, reason, percent};
        std::function<int32_t(const Report&)> v;
        {
            std::lock_guard lk(self->mu_);
            self->all_.push_back(r);
            v = self->verdict;
        }
        self->cv_.notify_all();
        return v(r);
    }

    // The next final report (10 or 20) not returned yet; reason -1 on time-out.
    Report NextFinal() {
        std::unique_lock lk(mu_);
        bool ok = cv_.wait_for(lk, std::chrono::milliseconds(kWaitMs), [&] {
            for (size_t i = finalSeen_; i < all_.size(); ++i) {
                if (IsFinal(all_[i]))
                    return true;
            }
            return false;
        });
        if (!ok)
            return Report{-1, -1, -1};
        for (; finalSeen_ < all_.size(); ++finalSeen_) {
            if (IsFinal(all_[finalSeen_]))
                return all_[finalSeen_++];
        }
        return Report{-1, -1, -1};
    }

    // Reports of one reason so far.
    std::vector<Report> Of(int32_t reason) {
        std::lock_guard lk(mu_);
        std::vector<Report> out;
        for (const Report& r : all_) {
            if (r.reason == reason)
                out.push_back(r);
        }
        return out;
    }

    bool WaitFor(int32_t reason, size_t count) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(kWaitMs), [&] {
            size_t n = 0;
            for (const Report& r : all_)
                n += r.reason == reason;
            return n >= count;
        });
    }

    void SetVerdict(std::function<int32_t(const Report&)> v) {
        std::lock_guard lk(mu_);
        verdict = std::move(v);
    }

  private:
    static bool IsFinal(const Report& r) {
        return r.reason == OBEX_REASON_DONE || r.reason == OBEX_REASON_FAILED;
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Report> all_;
    size_t finalSeen_ = 0;
};

// A connected transport, a client on it, and the dictionary's script on its own thread.
class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Short idle ticks keep the tests quick; their verdict is "go on" unless a test says.
        setenv(OBEX_IDLE_TICK_ENV, "100", 1);
        auto dir = testsupport::ScratchDir("obex");
        listener_ = std::make_unique<pipeio::testing::Listener>((dir / "d.sock").string());
        ASSERT_TRUE(listener_->valid());
        listener_->UseAsDevice();
        ASSERT_EQ(PipeOpen(&pipe_), 0);
        peer_ = listener_->Accept();
        ASSERT_TRUE(peer_.valid());
        ctx_ = std::make_unique<ObexContext>();
        ASSERT_EQ(OBEX_Init(ctx_.get(), &pipe_, Reports::Callback, &reports_), OBEX_OK);
    }

    void TearDown() override {
        if (ctx_)
            OBEX_Deinit(ctx_.get());
        PipeClose(&pipe_);
        JoinDevice();
        unsetenv("SONABRIX_DEVICE");
    }

    // Starts the dictionary's script.
    void Device(std::function<void(Script&)> script) {
        JoinDevice();
        device_ = std::thread([this, script = std::move(script)] {
            Script s(peer_);
            script(s);
        });
    }
    void JoinDevice() {
        if (device_.joinable())
            device_.join();
    }

    // Connects with the given answer and checks the report.
    void Connect(std::span<const uint8_t> answer) {
        Bytes a(answer.begin(), answer.end());
        Device([a](Script& s) {
            s.Expect(kConnectRequest, "connect");
            s.Answer(a);
        });
        ASSERT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_OK);
        Report r = reports_.NextFinal();
        EXPECT_EQ(r.reason, OBEX_REASON_DONE);
        EXPECT_EQ(r.state, OBEX_STATE_CONNECTING);
        JoinDevice();
    }

    // Changes the folder with a success answer.
    void SetPath(const char* path, uint8_t flags = 0x02) {
        Device([](Script& s) {
            s.Read();
            s.Answer(kSuccess);
        });
        ObexSetPathRequest r{path, flags, 0};
        ASSERT_EQ(OBEX_ReqSetPath(ctx_.get(), &r), OBEX_OK);
        EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
        JoinDevice();
    }

    std::unique_ptr<pipeio::testing::Listener> listener_;
    Peer peer_;
    PipeContext pipe_{};
    std::unique_ptr<ObexContext> ctx_;
    Reports reports_;
    std::thread device_;
};

}  // namespace obextest

#endif  // OBEX_TESTS_CLIENT_FIXTURE_H
