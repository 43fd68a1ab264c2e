// Runs a libFuzzer entry point once over every seed file (or every file of a seed folder),
// so fuzz targets build and run as ordinary tests without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

static int RunFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read seed %s\n", p.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv) {
    int ran = 0, failed = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path p = argv[i];
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p)) {
                if (!e.is_regular_file()) continue;
                failed += RunFile(e.path());
                ++ran;
            }
        } else {
            failed += RunFile(p);
            ++ran;
        }
    }
    // An empty input also has to be survived.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("ran %d seed inputs\n", ran);
    if (ran == 0) {
        std::fprintf(stderr, "no seed inputs found\n");
        return 1;
    }
    return failed ? 1 : 0;
}
