// The emulator driven by the product's own OBEX client (obexlink5_cn over pipeio), the way the
// device operations library drives it: one request at a time, each awaited through the
// client's callback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "fixture.h"
#include "obex/obexlink.h"
#include "pipeio/pipeio.h"

namespace devsim::testing {
namespace {

namespace fs = std::filesystem;

class File {
  public:
    explicit File(const std::vector<uint8_t>& content = {}) : f_(std::tmpfile()) {
        if (!content.empty())
            std::fwrite(content.data(), 1, content.size(), f_);
        std::fflush(f_);
    }
    ~File() { std::fclose(f_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    FILE* get() const { return f_; }
    std::vector<uint8_t> Content() const {
        std::fflush(f_);
        std::fseek(f_, 0, SEEK_END);
        std::vector<uint8_t> b(static_cast<size_t>(std::ftell(f_)));
        std::fseek(f_, 0, SEEK_SET);
        b.resize(std::fread(b.data(), 1, b.size(), f_));
        return b;
    }

  private:
    FILE* f_;
};

// Opens the transport to SONABRIX_DEVICE and runs requests through the client synchronously.
class ObexDriver {
  public:
    ObexDriver() = default;
    ~ObexDriver() {
        if (initialised_)
            OBEX_Deinit(&obex_);
        PipeClose(&pipe_);
    }
    ObexDriver(const ObexDriver&) = delete;
    ObexDriver& operator=(const ObexDriver&) = delete;

    bool Open() {
        if (PipeOpen(&pipe_) != 0)
            return false;
        initialised_ = OBEX_Init(&obex_, &pipe_, &ObexDriver::Callback, this) == 0;
        return initialised_;
    }
    ObexContext& context() { return obex_; }

    // Answer on reason 15 (go on / abort).
    void GoOn(bool goOn) {
        std::lock_guard lk(mu_);
        goOn_ = goOn;
    }
    int continues() {
        std::lock_guard lk(mu_);
        return continues_;
    }

    // Each returns the final reason: 10 done, 20 failed, -1 no report in time.
    int Connect() {
        return Run([&] { return OBEX_ReqConnect(&obex_); });
    }
    int Disconnect() {
        return Run([&] { return OBEX_ReqDisconnect(&obex_); });
    }
    int SetPath(const std::string& path, bool noCreate = true) {
        ObexSetPathRequest r{path.c_str(), static_cast<uint8_t>(noCreate ? 0x02 : 0x00), 0};
        return Run([&] { return OBEX_ReqSetPath(&obex_, &r); });
    }
    int Get(const std::string& name, File& into) {
        ObexFileRequest r{into.get(), name.c_str()};
        return Run([&] { return OBEX_ReqGet(&obex_, &r); });
    }
    int Put(const std::string& name, const File& from) {
        ObexFileRequest r{from.get(), name.c_str()};
        return Run([&] { return OBEX_ReqPut(&obex_, &r); });
    }
    int Put(const std::string& name, const std::vector<uint8_t>& body) {
        File f(body);
        return Put(name, f);
    }

  private:
    static int32_t Callback(void* user, int32_t, int32_t reason, int32_t) {
        auto* self = static_cast<ObexDriver*>(user);
        std::lock_guard lk(self->mu_);
        if (reason == OBEX_REASON_CONTINUE) {
            ++self->continues_;
            return self->goOn_ ? 1 : 0;
        }
        if (reason == OBEX_REASON_DONE || reason == OBEX_REASON_FAILED) {
            self->final_ = reason;
            self->cv_.notify_all();
        }
        return 1;
    }

    template <typename F>
    int Run(F request) {
        {
            std::lock_guard lk(mu_);
            final_ = 0;
        }
        if (request() != 0)
            return -1;
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, std::chrono::milliseconds(pipeio::testing::kWaitMs),
                     [&] { return final_ != 0; });
        return final_ ? final_ : -1;
    }

    PipeContext pipe_{};
    ObexContext obex_{};
    bool initialised_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    int final_ = 0;
    bool goOn_ = true;
    int continues_ = 0;
};

constexpr int kDone = OBEX_REASON_DONE;
constexpr int kFailed = OBEX_REASON_FAILED;

class WithObexClient : public DevsimTest {
  protected:
    void SetUp() override {
        DevsimTest::SetUp();
        setenv("SONABRIX_DEVICE", endpoint_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SONABRIX_DEVICE");
        DevsimTest::TearDown();
    }
    std::unique_ptr<ObexDriver> Client() {
        auto d = std::make_unique<ObexDriver>();
        EXPECT_TRUE(d->Open());
        EXPECT_EQ(d->Connect(), kDone);
        // A short answer time-out, so that resends after silence come quickly.
        OBEX_SetUpRetry(&d->context(), 300, 0xFF, 50, 0);
        return d;
    }
};

TEST_F(WithObexClient, SessionReadAndContentSendAsTheProductDoes) {
    StartServer();
    auto c = Client();
    EXPECT_EQ(c->context().chunkAnnounced, 1);
    EXPECT_EQ(c->context().chunkSize, 0x4000);

    // Catalogue read of an empty dictionary: no sound.inf yet (NG), the model record.
    ASSERT_EQ(c->SetPath("\\_INTERNAL_00\\SOUND"), kDone);
    File info;
    EXPECT_EQ(c->Get("sound.inf", info), kFailed);
    File model;
    ASSERT_EQ(c->Get("_Model", model), kDone);
    EXPECT_EQ(model.Content(), BuildModelRecord(ModelSpec{}));
    ASSERT_EQ(c->SetPath("\\"), kDone);
    File root;
    ASSERT_EQ(c->Get("_List", root), kDone);
    EXPECT_NE(Text(root.Content()).find("_SD_00"), std::string::npos);

    // A content: folder, "_Unlock", "_CName", files, "_Lock".
    ASSERT_EQ(c->SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kDone);
    ASSERT_EQ(c->Put("_Unlock", std::vector<uint8_t>{0}), kDone);
    ASSERT_EQ(c->Put("_CName", Bytes(std::string("CD001\0My CD\0", 12))), kDone);
    auto track = Pattern(70000, 5);
    ASSERT_EQ(c->Put("trc00001.mv2", track), kDone);
    EXPECT_GE(c->continues(), 4);  // chunks of 16 KiB
    ASSERT_EQ(c->Put("playlist.htm", Bytes("My CD\r\n")), kDone);
    ASSERT_EQ(c->Put("_Lock", std::vector<uint8_t>{0}), kDone);

    ASSERT_EQ(c->SetPath("\\_INTERNAL_00\\SOUND"), kDone);
    File info2;
    ASSERT_EQ(c->Get("sound.inf", info2), kDone);
    EXPECT_EQ(DecodeCatalogue(info2.Content()), (std::vector<ContentRecord>{{"CD001", "My CD"}}));
    ASSERT_EQ(c->SetPath("\\_INTERNAL_00\\SOUND\\CD001"), kDone);
    File back;
    ASSERT_EQ(c->Get("trc00001.mv2", back), kDone);
    EXPECT_EQ(back.Content(), track);
    EXPECT_EQ(c->Disconnect(), kDone);
}

TEST_F(WithObexClient, AbortOfAMultiPacketPutLeavesNothing) {
    StartServer();
    auto c = Client();
    ASSERT_EQ(c->SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kDone);
    c->GoOn(false);  // the user cancels at the first "continue"
    EXPECT_EQ(c->Put("trc00001.mv2", Pattern(100000)), kDone);  // the Abort was answered
    EXPECT_EQ(c->context().lastResponse, 0xA0);
    c->GoOn(true);
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD001" / "trc00001.mv2"));
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    ASSERT_EQ(c->Put("trc00001.mv2", Pattern(100)), kDone);
}

TEST_F(WithObexClient, TheClientRecoversFromFaultsItIsBuiltFor) {
    // A Get answered by silence once: the client resends after its answer time-out.
    StartServer({"--silence-once", "get:_Cap"});
    auto c = Client();
    ASSERT_EQ(c->SetPath("\\_INTERNAL_00"), kDone);
    File cap;
    EXPECT_EQ(c->Get("_Cap", cap), kDone);
    EXPECT_EQ(cap.Content().size(), 8u);

    // NG answers end the request with a failure; the next one works.
    Ctl({"--ng-once", "put:_Lock"});
    EXPECT_EQ(c->Put("_Lock", std::vector<uint8_t>{0}), kFailed);
    EXPECT_EQ(c->context().lastResponse, 0xC3);
    EXPECT_EQ(c->Put("_Lock", std::vector<uint8_t>{0}), kDone);

    // A dictionary without a chunk size gets filled Puts; one without "_Model" answers NG.
    Ctl({"--no-chunk", "--max-packet", "512", "--no-model"});
    c.reset();
    WaitUntilNoClient();
    auto d = Client();
    EXPECT_EQ(d->context().chunkAnnounced, 0);
    File model;
    EXPECT_EQ(d->Get("_Model", model), kFailed);
    ASSERT_EQ(d->SetPath("\\_INTERNAL_00\\SOUND\\CD002", false), kDone);
    ASSERT_EQ(d->Put("a.bin", Pattern(3000)), kDone);
    File a;
    ASSERT_EQ(d->Get("a.bin", a), kDone);
    EXPECT_EQ(a.Content(), Pattern(3000));
}

}  // namespace
}  // namespace devsim::testing
