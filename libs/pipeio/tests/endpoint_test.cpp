// Which endpoint the transport uses, and how it refuses texts that would take the link
// somewhere it must not go.
#include "pipeio/endpoint.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pipeio/pipeio.h"
#include "pipeio/testing/peer.h"
#include "platform/registry.h"
#include "testsupport/temp_env.h"

namespace {

using pipeio::EndpointKind;

TEST(Endpoint, ParsesTheThreeFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        EndpointKind kind;
        const char* formatted;  // FormatEndpoint of the result
    };
    const Case cases[] = {
        {"unix:/run/user/1000/sonabrix/dictionary.sock", true, EndpointKind::kUnix,
         "unix:/run/user/1000/sonabrix/dictionary.sock"},
        {"unix:relative.sock", true, EndpointKind::kUnix, "unix:relative.sock"},
        {"tcp:127.0.0.1:5000", true, EndpointKind::kTcp, "tcp:127.0.0.1:5000"},
        {"tcp:localhost:65535", true, EndpointKind::kTcp, "tcp:127.0.0.1:65535"},
        {"tcp:127.1.2.3:1", true, EndpointKind::kTcp, "tcp:127.1.2.3:1"},
        {"tty:/dev/ttyACM0", true, EndpointKind::kTty, "tty:/dev/ttyACM0"},
        // The link is unauthenticated: it must not reach another machine.
        {"tcp:192.168.1.5:5000", false, {}, ""},
        {"tcp:0.0.0.0:5000", false, {}, ""},
        {"tcp:example.com:5000", false, {}, ""},
        {"tcp:127.0.0.1:0", false, {}, ""},
        {"tcp:127.0.0.1:65536", false, {}, ""},
        {"tcp:127.0.0.1:50x", false, {}, ""},
        {"tcp:127.0.0.1", false, {}, ""},
        {"tty:/tmp/not-a-device", false, {}, ""},
        {"tty:/dev/", false, {}, ""},
        {"unix:", false, {}, ""},
        {"/run/dictionary.sock", false, {}, ""},
        {"pipe:/x", false, {}, ""},
        {"", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto e = pipeio::ParseEndpoint(c.text, &why);
        ASSERT_EQ(e.has_value(), c.ok) << why;
        if (!e) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(pipeio::FormatEndpoint(*e), c.formatted);
    }
    // A socket path the kernel would silently cut is refused instead.
    EXPECT_FALSE(pipeio::ParseEndpoint("unix:/" + std::string(107, 'a')));
    EXPECT_TRUE(pipeio::ParseEndpoint("unix:/" + std::string(106, 'a')));
}

TEST(Endpoint, EnvironmentWinsOverTheDefault) {
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(run, nullptr);
    unsetenv("SONABRIX_DEVICE");
    EXPECT_EQ(pipeio::ConfiguredEndpointText(),
              "unix:" + std::string(run) + "/sonabrix/dictionary.sock");
    setenv("SONABRIX_DEVICE", "", 1);  // empty counts as unset
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), pipeio::DefaultEndpointText());
    setenv("SONABRIX_DEVICE", "tcp:127.0.0.1:4000", 1);
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), "tcp:127.0.0.1:4000");
    unsetenv("SONABRIX_DEVICE");
}

TEST(Endpoint, RegistryValueComesBetweenEnvironmentAndDefault) {
    unsetenv("SONABRIX_DEVICE");
    auto set = [](plat::HKEY root, const char* value) {
        plat::RegKey key;
        ASSERT_EQ(key.Create(root, pipeio::kDeviceRegistryKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString(pipeio::kDeviceRegistryValue, value), plat::ERROR_SUCCESS);
    };
    set(plat::HKEY_LOCAL_MACHINE, "tcp:127.0.0.1:6001");
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), "tcp:127.0.0.1:6001");
    set(plat::HKEY_CURRENT_USER, "tcp:127.0.0.1:6002");  // the user's own setting first
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), "tcp:127.0.0.1:6002");
    set(plat::HKEY_CURRENT_USER, "");  // empty counts as unset
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), "tcp:127.0.0.1:6001");
    setenv("SONABRIX_DEVICE", "unix:/x.sock", 1);
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), "unix:/x.sock");
    unsetenv("SONABRIX_DEVICE");
    for (plat::HKEY root : {plat::HKEY_CURRENT_USER, plat::HKEY_LOCAL_MACHINE}) {
        EXPECT_EQ(plat::RegDeleteTree(root, pipeio::kDeviceRegistryKey), plat::ERROR_SUCCESS);
    }
    EXPECT_EQ(pipeio::ConfiguredEndpointText(), pipeio::DefaultEndpointText());
}

// With nothing listening the open must fail without waiting, since the caller polls it once
// a second from its user interface.
TEST(Endpoint, OpenFailsAtOnceWhileNothingListens) {
    auto dir = testsupport::ScratchDir("nolisten");

    // A free loopback port: bind one, note it, let it go.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    close(s);

    // A socket file whose server is gone.
    std::string stale = (dir / "stale.sock").string();
    { pipeio::testing::Listener gone(stale); }
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::snprintf(un.sun_path, sizeof un.sun_path, "%s", stale.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&un), sizeof un), 0);
        close(fd);  // bound, never listening: connects are refused
    }

    const std::string texts[] = {
        "unix:" + (dir / "missing.sock").string(),
        "unix:" + stale,
        "tcp:127.0.0.1:" + std::to_string(ntohs(sa.sin_port)),
        "tcp:10.1.2.3:5000",  // refused before any connect
        "tty:/dev/sonabrix-no-such-device",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        setenv("SONABRIX_DEVICE", t.c_str(), 1);
        PipeContext ctx{};
        auto start = std::chrono::steady_clock::now();
        EXPECT_NE(PipeOpen(&ctx), 0);
        // A safety net against a blocking connect, far above what a refusal takes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(ctx.link, 0u);
        PipeClose(&ctx);
    }
    unsetenv("SONABRIX_DEVICE");
}

TEST(Endpoint, ListenerAndTransportMeetOnTheDefaultEndpoint) {
    unsetenv("SONABRIX_DEVICE");
    auto e = pipeio::ParseEndpoint(pipeio::DefaultEndpointText());
    ASSERT_TRUE(e);
    int lfd = pipeio::ListenEndpoint(*e);
    ASSERT_GE(lfd, 0) << std::strerror(errno);
    // A second server on the same endpoint is turned away while the first still listens.
    EXPECT_EQ(pipeio::ListenEndpoint(*e), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    PipeContext ctx{};
    ASSERT_EQ(PipeOpen(&ctx), 0);
    EXPECT_GE(ctx.handle, 0);
    EXPECT_NE(ctx.link, 0u);
    int peer = accept(lfd, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    PipeClose(&ctx);
    EXPECT_EQ(ctx.handle, -1);
    if (peer >= 0)
        close(peer);
    close(lfd);

    // The socket file of a server that is gone is taken over.
    lfd = pipeio::ListenEndpoint(*e);
    EXPECT_GE(lfd, 0);
    if (lfd >= 0)
        close(lfd);
}

// The default socket's folder decides who may pose as the dictionary: whoever made it first
// could listen there, so client and server both refuse one that is not private to the user.
TEST(Endpoint, DefaultFolderMustBePrivateToTheUser) {
    unsetenv("SONABRIX_DEVICE");
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = testsupport::ScratchDir("runtime").string();
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::string sonabrixFolder = folder + "/sonabrix";
    EXPECT_EQ(pipeio::DefaultEndpointText(), "unix:" + sonabrixFolder + "/dictionary.sock");
    auto e = pipeio::ParseEndpoint(pipeio::DefaultEndpointText());
    ASSERT_TRUE(e);
    EXPECT_TRUE(pipeio::InRuntimeFolder(*e));

    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;  // 0: this user
        bool usable;
    };
    const Case cases[] = {
        {"private", 0700, 0, true},
        {"open to the group and others", 0755, 0, false},
        {"writable by everybody", 0777, 0, false},
        {"someone else's", 0700, 65534, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(sonabrixFolder);
        ASSERT_EQ(mkdir(sonabrixFolder.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(sonabrixFolder.c_str(), c.mode), 0);
        if (c.owner != 0 && chown(sonabrixFolder.c_str(), c.owner, c.owner) != 0) {
            std::printf("skipped: only root can give a folder to another user\n");
            continue;
        }
        std::string why;
        EXPECT_EQ(pipeio::CheckEndpointFolder(*e, &why), c.usable);
        int lfd = pipeio::ListenEndpoint(*e);
        if (c.usable) {
            EXPECT_EQ(why, "");
            ASSERT_GE(lfd, 0) << std::strerror(errno);
            int fd = pipeio::ConnectEndpoint(*e);
            EXPECT_GE(fd, 0) << std::strerror(errno);
            if (fd >= 0)
                close(fd);
            close(lfd);
            continue;
        }
        EXPECT_EQ(lfd, -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_NE(why.find(sonabrixFolder), std::string::npos) << why;
        EXPECT_NE(why.find("pose as the dictionary"), std::string::npos) << why;
        // A server that someone else started there is not reached either.
        ASSERT_EQ(chmod(sonabrixFolder.c_str(), 0700), 0);
        ASSERT_EQ(chown(sonabrixFolder.c_str(), getuid(), getgid()), 0);
        int planted = pipeio::ListenEndpoint(*e);
        ASSERT_GE(planted, 0);
        ASSERT_EQ(chmod(sonabrixFolder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(sonabrixFolder.c_str(), c.owner, c.owner), 0);
        }
        EXPECT_EQ(pipeio::ConnectEndpoint(*e), -1);
        EXPECT_EQ(errno, EACCES);
        PipeContext ctx{};
        EXPECT_NE(PipeOpen(&ctx), 0);
        close(planted);
    }
    // A unix endpoint elsewhere is the user's own choice.
    auto elsewhere = pipeio::ParseEndpoint("unix:" + folder + "/other.sock");
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(pipeio::InRuntimeFolder(*elsewhere));
    EXPECT_TRUE(pipeio::CheckEndpointFolder(*elsewhere));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

}  // namespace

namespace {

TEST(Endpoint, TransportReachesALoopbackPort) {
    pipeio::Endpoint any;
    any.kind = pipeio::EndpointKind::kTcp;
    any.address = INADDR_LOOPBACK;
    any.port = 0;  // the kernel picks a free one
    int lfd = pipeio::ListenEndpoint(any);
    ASSERT_GE(lfd, 0) << std::strerror(errno);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    std::string text = "tcp:localhost:" + std::to_string(ntohs(sa.sin_port));
    setenv("SONABRIX_DEVICE", text.c_str(), 1);

    PipeContext ctx{};
    ASSERT_EQ(PipeOpen(&ctx), 0);
    pipeio::testing::Peer peer(accept(lfd, nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    const uint8_t packet[] = {0x81, 0x00, 0x03};
    auto done = [](void*, uint32_t, uint32_t, uint32_t, int32_t) {};
    ASSERT_EQ(PipeSend(&ctx, packet, 3, done, nullptr), 0);
    auto got = peer.ReadPacket();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::vector<uint8_t>(packet, packet + 3));
    PipeClose(&ctx);
    close(lfd);
    unsetenv("SONABRIX_DEVICE");
}

}  // namespace
