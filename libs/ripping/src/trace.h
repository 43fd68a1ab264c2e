// Diagnostic trace of the ripping library: short lines saying what a step found, for whoever
// looks into a failed rip. Silent unless SONABRIX_TRACE is set or a sink is installed.
#ifndef RIPPING_TRACE_H
#define RIPPING_TRACE_H

#include <functional>
#include <string_view>

namespace tavik {

void Trace(std::string_view line);

// Routes trace lines to `sink` instead (tests); an empty function restores the default.
void SetTraceSink(std::function<void(std::string_view)> sink);

}  // namespace tavik

#endif  // RIPPING_TRACE_H
