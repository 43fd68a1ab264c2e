// Diagnostic trace of the ripping library: short lines saying what a step found, for whoever
// looks into a failed rip.
//
// With debug flag 0x01 each line gets the prefix "TAVIK (%08X) - " (the millisecond tick
// count) and goes to the debugger output (standard error here) or, with flag 0x02, is appended
// as UTF-16 text to "c:\tavik_dll\tavik_dll.log" (through the platform's drive folders), the
// file opened and closed per line. Without flag 0x01 lines go to standard error only when
// SONABRIX_TRACE is set. A sink installed by a test takes every line instead.
#ifndef RIPPING_TRACE_H
#define RIPPING_TRACE_H

#include <cstdint>
#include <functional>
#include <string_view>

namespace tavik {

// The Windows path of the trace file.
inline constexpr const char* kTraceFilePath = "c:\\tavik_dll\\tavik_dll.log";
// Longest message kept, in UTF-16 characters.
inline constexpr size_t kTraceMaxChars = 2048;

void Trace(std::string_view line);
// printf-style; the result is cut to kTraceMaxChars.
void TraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Routes trace lines to `sink` instead (tests); an empty function restores the default.
void SetTraceSink(std::function<void(std::string_view)> sink);

// The library's debug word (TAVIK_F_Get/SetDebugFlag), 0 at load.
uint32_t DebugFlags();
void SetDebugFlags(uint32_t flags);

}  // namespace tavik

#endif  // RIPPING_TRACE_H
