// The control socket: clients that never end their request, and texts that hold line breaks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fixture.h"
#include "obex/packet.h"

namespace devsim::testing {
namespace {

using namespace std::chrono_literals;
constexpr uint8_t kOk = obex::kRspSuccess;

// A control connection that sends `request` and then neither ends it nor goes away.
UniqueFd StuckClient(const std::filesystem::path& socket, const std::string& request = "--ng") {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, socket.c_str(), socket.string().size());
    EXPECT_EQ(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    return fd;
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

class Control : public DevsimTest {
  protected:
    // The emulator with a short control time-out, so a stuck client is seen to go quickly.
    void StartWithTimeout(int ms) {
        ServerConfig config;
        config.endpoint = endpoint_;
        config.root = root_;
        config.controlTimeoutMs = ms;
        server_ = std::make_unique<Server>(std::move(config));
        std::string why;
        ASSERT_TRUE(server_->Start(&why)) << why;
        thread_ = std::thread([s = server_.get()] { s->Run(); });
    }
};

TEST_F(Control, AStuckClientHoldsUpNeitherThePcNorLaterClients) {
    StartWithTimeout(400);
    UniqueFd stuck = StuckClient(server_->ControlSocketPath());
    // While it hangs on, the PC is served and other control clients get their answers.
    auto c = Connected();
    EXPECT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    EXPECT_EQ(Ctl({"--latency", "0"}).rfind("ok\n", 0), 0u);
    // Past the time-out it is told so and closed.
    timeval tv{5, 0};
    setsockopt(stuck.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadAll(stuck.Get()), "error: the request did not end within 400 ms\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(Control, ManyStuckClientsMakeRoomForANewOne) {
    StartWithTimeout(60'000);
    std::vector<UniqueFd> stuck;
    for (size_t i = 0; i < kMaxControlClients + 4; ++i)
        stuck.push_back(StuckClient(server_->ControlSocketPath()));
    EXPECT_EQ(Ctl({}).rfind("ok\n", 0), 0u);
    // The oldest gave way and were told why.
    timeval tv{5, 0};
    setsockopt(stuck.front().Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(ReadAll(stuck.front().Get()), "error: too many control connections at once\n");
}

TEST_F(Control, LineBreaksInTheClientsTextsDoNotBreakTheReplysLines) {
    StartServer();
    // An argument with a newline: the first line is still the verdict, whole.
    std::string reply = Ctl({"--ng", "frobnicate\nok"});
    ASSERT_EQ(reply.rfind("error: ", 0), 0u) << reply;
    std::string first = reply.substr(0, reply.find('\n'));
    EXPECT_NE(first.find("frobnicate\\nok"), std::string::npos) << first;
    EXPECT_EQ(reply.find("\nok\n"), std::string::npos) << reply;
    // An accepted rule whose name holds a line break keeps the settings one per line.
    reply = Ctl({"--ng", "put:a\nb\x01"});
    ASSERT_EQ(reply.rfind("ok\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\nng: put:a\\nb\\x01\n"), std::string::npos) << reply;
}

}  // namespace
}  // namespace devsim::testing
