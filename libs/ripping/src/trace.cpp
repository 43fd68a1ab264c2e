#include "trace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavik {
namespace {

std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;

}  // namespace

void Trace(std::string_view line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink) {
        g_sink(line);
    } else if (std::getenv("SONABRIX_TRACE") != nullptr) {
        std::fprintf(stderr, "tavik_cn:%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void SetTraceSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

}  // namespace tavik
