// The dictionary emulator (sonabrix-devsim from the build's bin folder) as a test starts it:
// its own storage and endpoint in a scratch folder, every request logged, stopped at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sonabrix::testing {

class Emulator {
  public:
    // Storage and endpoint in a new scratch folder; nothing runs yet.
    Emulator();
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Starts serving with `-v`, the scratch root and endpoint and `args` (e.g. "--no-card",
    // "--seed-sample"); true once it listens.
    bool Start(const std::vector<std::string>& args = {});
    // SIGTERM and wait.
    void Stop();
    bool Running() const { return pid_ > 0; }

    // `sonabrix-devsim ctl --root ROOT args...` against the running emulator; its exit code.
    int Control(const std::vector<std::string>& args);
    // `sonabrix-devsim seed-sample --root ROOT` (emulator stopped); its exit code.
    int SeedSample();

    // The endpoint text to give the product (SONABRIX_DEVICE).
    const std::string& Endpoint() const { return endpoint_; }
    const std::filesystem::path& Root() const { return root_; }

    // Everything it printed to stderr so far.
    std::string Log() const;
    // The requests it logged, in order, as "op name" ("setpath \"\\_INTERNAL_00\\SOUND\"",
    // "get \"_Cap\""), without flags, sizes and answers.
    std::vector<std::string> Requests() const;

  private:
    std::filesystem::path dir_;
    std::filesystem::path root_;
    std::string endpoint_;
    pid_t pid_ = -1;
};

// Runs a program (a name in the build's bin folder, or a path) to completion with `env` added to
// the environment; its exit code (-1 when it could not start or did not end within `limitMs`),
// stdout and stderr.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, std::string* out, std::string* err,
               int limitMs = 60000);

}  // namespace sonabrix::testing
