/*
 * Sends each trace line to one place, chosen under a single mutex. An installed sink takes
 * precedence. Otherwise, with the trace flag set, the line is cut to length, given a tick-count
 * prefix and written to standard error or appended to the UTF-16 file. Without that flag, it goes
 * to standard error only when the trace environment variable is set. TraceF formats into a fixed
 * buffer and then goes through Trace. The debug word is atomic and read outside the mutex.
 */
#include "trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/system.h"
#include "ripping/tavik.h"

namespace tavik {
namespace {

// Held for every line and for SetTraceSink, so file appends from different threads never
// interleave and the sink cannot be swapped during a call.
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;
std::atomic<uint32_t> g_debugFlags{0};

// Appends the line as UTF-16LE; a new file starts with a byte-order mark so editors read it.
void AppendToTraceFile(const std::string& line) {
    const std::filesystem::path file = plat::MapWindowsPath(kTraceFilePath);
    if (file.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Checked before the stream is opened, because opening in append mode creates the file; only a
    // file that did not exist yet gets the byte-order mark.
    const bool fresh = !std::filesystem::exists(file, ec);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return;
    std::u16string text = plat::Utf8ToUtf16(line);
    text += u"\r\n";
    if (fresh)
        text.insert(text.begin(), u'\xFEFF');
    for (char16_t c : text) {
        // Low byte first whatever the host byte order, e.g. 'A' (0x0041) becomes 41 00.
        const char bytes[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        out.write(bytes, 2);
    }
}

// Cuts UTF-8 text to at most `chars` UTF-16 characters without splitting a sequence.
void CutToChars(std::string* s, size_t chars) {
    size_t units = 0;
    for (size_t i = 0; i < s->size();) {
        const unsigned char b = static_cast<unsigned char>((*s)[i]);
        // Sequence length from the lead byte; a continuation or stray byte counts as one, so the
        // loop always advances.
        const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A four-byte sequence is a supplementary character, which takes a surrogate pair of two
        // UTF-16 units.
        const size_t u = n == 4 ? 2 : 1;
        // Example: chars 2, text "a" plus a four-byte character: units reach 1, then 1 + 2 > 2, so
        // the string is cut at byte 1, leaving "a".
        if (units + u > chars) {
            s->resize(i);
            return;
        }
        units += u;
        i += n;
    }
}

}  // namespace

void Trace(std::string_view line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink) {
        g_sink(line);
        return;
    }
    const uint32_t flags = g_debugFlags.load();
    if (flags & TAVIK_DEBUG_TRACE) {
        std::string message(line);
        // Cut before the prefix is inserted, so the prefix is not counted against the limit.
        CutToChars(&message, kTraceMaxChars);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "TAVIK (%08X) - ",
                      static_cast<unsigned>(plat::GetTickCount()));
        message.insert(0, prefix);
        if (flags & TAVIK_DEBUG_TRACEFILE)
            AppendToTraceFile(message);
        else
            std::fprintf(stderr, "%s\n", message.c_str());
    } else if (std::getenv("SONABRIX_TRACE") != nullptr) {
        std::fprintf(stderr, "tavik_cn:%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void TraceF(const char* format, ...) {
    // Three UTF-8 bytes per kept character plus the terminator (6145 bytes); vsnprintf truncates
    // longer output.
    char buffer[kTraceMaxChars * 3 + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Trace(buffer);
}

void SetTraceSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty function tests false in Trace, which restores the default routing.
    g_sink = std::move(sink);
}

uint32_t DebugFlags() {
    return g_debugFlags.load();
}

void SetDebugFlags(uint32_t flags) {
    g_debugFlags.store(flags);
}

}  // namespace tavik
