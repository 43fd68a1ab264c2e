/*
 * Gives each test a scratch storage root and its own unix socket under XDG_RUNTIME_DIR, then runs
 * the emulator's Server in-process on a background thread. StartServer parses options the way the
 * command line does, and anything the options leave unset falls back to the fixture's root_ and
 * endpoint_. The remaining helpers reach that server over the socket (Connected,
 * WaitUntilNoClient) or through the storage folder (Ctl, Catalogue, Report). StopServer must stop
 * and join the thread before the Server is destroyed.
 */
#include "fixture.h"

#include <cstdlib>
#include <mutex>

#include "sample.h"
#include "testsupport/temp_env.h"

namespace devsim::testing {

namespace fs = std::filesystem;

namespace {
std::mutex g_logMutex;
// Numbers the sockets, so every test in the process gets a path of its own, such as "d1.sock" and
// then "d2.sock".
int g_counter = 0;
}  // namespace

void DevsimTest::SetUp() {
    root_ = testsupport::ScratchDir("devsim-root");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(run, nullptr);
    socketPath_ = std::string(run) + "/d" + std::to_string(++g_counter) + ".sock";
    endpoint_ = "unix:" + socketPath_;
}

void DevsimTest::StartServer(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    std::string why;
    auto line = ParseCommandLine(args, &why);
    ASSERT_TRUE(line) << why;
    ServerConfig config;
    config.endpoint = line->endpoint.value_or(endpoint_);
    config.root = line->root.value_or(root_);
    config.changes = line->changes;
    config.seedSample = line->seedSample;
    // The server thread calls this, so pushes are serialised by g_logMutex; tests read log_ once
    // StopServer has joined that thread.
    config.log = [this](const std::string& text) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        log_.push_back(text);
    };
    server_ = std::make_unique<Server>(std::move(config));
    ASSERT_TRUE(server_->Start(&why)) << why;
    // The thread keeps only a raw pointer, so server_ has to outlive the thread; StopServer joins
    // before it resets.
    thread_ = std::thread([s = server_.get()] { s->Run(); });
}

void DevsimTest::StopServer() {
    if (!server_)
        return;
    // Stop comes first so that Run returns; otherwise the join would wait forever.
    server_->Stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

TestClient DevsimTest::Connected() {
    // Until the emulator has seen the previous client go it turns a new one away; try again.
    for (int i = 0; i < 500; ++i) {
        TestClient c;
        if (c.Open(endpoint_) && c.Connect())
            return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The test is marked failed but goes on with an unopened client.
    ADD_FAILURE() << "no connection to the emulator";
    return TestClient();
}

void DevsimTest::WaitUntilNoClient() {
    for (int i = 0; i < 1000; ++i) {
        // With no arguments the control reply is the status text, which reads "client: none" once
        // the server has let go of the last client; 1000 × 10 ms gives about ten seconds.
        if (Ctl({}).find("client: none") != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the emulator still serves the last client";
}

std::string DevsimTest::Ctl(const std::vector<std::string>& args) {
    std::string why;
    auto reply = SendControl(root_, args, &why);
    EXPECT_TRUE(reply) << why;
    return reply.value_or("");
}

std::vector<ContentRecord> DevsimTest::Catalogue(Medium m) const {
    std::string why;
    auto s = Storage::Open(root_, false, &why);
    EXPECT_TRUE(s) << why;
    return s ? s->ReadCatalogue(m) : std::vector<ContentRecord>{};
}

std::string DevsimTest::Report() const {
    std::string why;
    auto s = Storage::Open(root_, false, &why);
    EXPECT_TRUE(s) << why;
    return s ? DescribeStorage(*s) : std::string();
}

}  // namespace devsim::testing
