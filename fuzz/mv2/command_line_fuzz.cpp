// Any arguments (the input split at zero bytes; the first byte says whether "--lp" is taken):
// either the tool goes on with exactly two files, or it ends with success (help), a refusal
// or a usage error. What the tool prints goes to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/fuzz_support.h"
#include "tool_text.h"

namespace {

// Sends standard output and error to /dev/null while alive.
class Quiet {
  public:
    Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = dup(1);
        err_ = dup(2);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
    }
    ~Quiet() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, 1);
        dup2(err_, 2);
        close(out_);
        close(err_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

  private:
    int out_;
    int err_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    const bool takesLongPlay = data[0] & 1;
    std::vector<std::string> args = testsupport::SplitAtZeros(data + 1, size - 1);
    args.insert(args.begin(), "mv2enc");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    mv2::CommandLine line;
    int status;
    {
        Quiet quiet;
        status = mv2::ParseCommandLine(static_cast<int>(args.size()), argv.data(), "mv2enc",
                                       "usage: mv2enc [--lp] IN.wav OUT.mv2", "help\n",
                                       takesLongPlay, &line);
    }
    if (status == -1) {
        if (line.files.size() != 2 || (line.longPlay && !takesLongPlay))
            std::abort();
    } else if (status != mv2::kExitOk && status != mv2::kExitFailed && status != mv2::kExitUsage) {
        std::abort();
    }
    return 0;
}
