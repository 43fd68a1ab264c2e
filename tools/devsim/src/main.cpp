// sonabrix-devsim: the dictionary emulator (see --help).
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "names.h"
#include "options.h"
#include "pipeio/endpoint.h"
#include "sample.h"
#include "server.h"
#include "storage.h"

namespace {

// Set only while Serve runs the server, so a signal before Start succeeds or after Run returns
// does nothing.
devsim::Server* g_server = nullptr;

void OnSignal(int) {
    if (g_server)
        g_server->Stop();
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "sonabrix-devsim: %s\n", text.c_str());
    return 1;
}

int Serve(const devsim::CommandLine& line) {
    devsim::ServerConfig config;
    // Without --endpoint or --root the configured pipe endpoint and the default storage root are
    // used.
    config.endpoint = line.endpoint.value_or(pipeio::ConfiguredEndpointText());
    config.root = line.root.value_or(devsim::DefaultRoot());
    config.changes = line.changes;
    config.seedSample = line.seedSample;
    // One mutex shared by the notice and log callbacks keeps lines from concurrent callers whole
    // on stderr.
    static std::mutex logMutex;
    auto print = [](const std::string& text) {
        std::lock_guard<std::mutex> lock(logMutex);
        std::fprintf(stderr, "sonabrix-devsim: %s\n", text.c_str());
    };
    config.notice = print;
    // Notices are always printed; log lines only with --verbose.
    if (line.verbose)
        config.log = print;

    devsim::Server server(std::move(config));
    std::string error;
    if (!server.Start(&error))
        return Fail(error);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // The pointer is set before the handlers are installed, so a SIGINT or SIGTERM during Run
    // always reaches this server.
    g_server = &server;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed peer returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    server.Run();
    // Cleared before the server goes out of scope, so a later signal never reaches a destroyed
    // object.
    g_server = nullptr;
    return 0;
}

int List(const devsim::CommandLine& line) {
    std::filesystem::path root = line.root.value_or(devsim::DefaultRoot());
    // Looking must not make a storage folder.
    if (!std::filesystem::is_directory(root / devsim::kInternalRootName))
        return Fail("no emulator storage at " + root.string() + " (start sonabrix-devsim once)");
    std::string error;
    auto storage = devsim::Storage::Open(root, false, &error);
    if (!storage)
        return Fail(error);
    std::fputs(devsim::DescribeStorage(*storage).c_str(), stdout);
    return 0;
}

int Seed(const devsim::CommandLine& line) {
    std::string error;
    auto storage = devsim::Storage::Open(line.root.value_or(devsim::DefaultRoot()), true, &error);
    // The hint names the two ways to get sample content: stop the emulator first, or let it seed
    // at start.
    if (!storage)
        return Fail(error + " (stop it, or start it with --seed-sample)");
    std::string note;
    if (!devsim::SeedSample(*storage, &note))
        return Fail(note);
    std::printf("%s\n", note.c_str());
    return 0;
}

int Control(const std::vector<std::string>& args, const devsim::CommandLine& line) {
    // Everything but --root goes to the running emulator, which parses it again.
    std::vector<std::string> pass;
    // Index 0, the first argument, is not forwarded; "--root X" drops both words and "--root=X"
    // one.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--root") {
            ++i;
            continue;
        }
        if (args[i].starts_with("--root="))
            continue;
        pass.push_back(args[i]);
    }
    std::string why;
    auto reply = devsim::SendControl(line.root.value_or(devsim::DefaultRoot()), pass, &why);
    if (!reply)
        return Fail(why);
    std::fputs(reply->c_str(), stdout);
    // The exit status follows the reply: 0 when it starts with "ok", 1 otherwise, so scripts can
    // test it.
    return reply->starts_with("ok") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out of args.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    auto line = devsim::ParseCommandLine(args, &why);
    if (!line)
        return Fail(why);
    switch (line->command) {
        case devsim::Command::kHelp:
            std::fputs(devsim::HelpText(), stdout);
            return 0;
        case devsim::Command::kList:
            return List(*line);
        case devsim::Command::kSeedSample:
            return Seed(*line);
        case devsim::Command::kControl:
            return Control(args, *line);
        case devsim::Command::kServe:
            return Serve(*line);
    }
    // Reached only if the command holds a value none of the cases names.
    return 0;
}
