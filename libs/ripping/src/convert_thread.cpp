/*
 * Converts a list of wave files, one per track, into output files on a worker thread and posts
 * progress to a host window. SetUp checks and stores the inputs under the mutex and must succeed
 * before Start. Start launches Run once, and Run copies the settings under the lock, then converts
 * tracks in order. Run posts a begin and a done report for each track and one final result.
 * RequestStop and Stop set a flag that Run checks only between tracks.
 */
#include "convert_thread.h"

#include <cstdio>

#include "ripping/convert.h"
#include "ripping/strings.h"
#include "ripping/tavik.h"
#include "trace.h"

namespace tavik {

CConvertThread::~CConvertThread() {
    Stop();
}

bool CConvertThread::SetUp(std::vector<std::filesystem::path> wavPaths,
                           std::vector<uint16_t> trackNumbers, plat::HWND hostWindow,
                           std::filesystem::path workFolder, int32_t bitRate) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A thread that has started refuses new inputs, and the two lists must pair one path with one
    // track number.
    if (started_ || wavPaths.empty() || wavPaths.size() > TAVIK_MAX_TRACKS ||
        wavPaths.size() != trackNumbers.size() || workFolder.empty() || bitRate <= 0) {
        return false;
    }
    // Track numbers run from 1, since Run subtracts one to get the index it reports.
    for (uint16_t n : trackNumbers) {
        if (n < 1 || n > TAVIK_MAX_TRACKS)
            return false;
    }
    wavPaths_ = std::move(wavPaths);
    trackNumbers_ = std::move(trackNumbers);
    hostWindow_ = hostWindow;
    workFolder_ = std::move(workFolder);
    bitRate_ = bitRate;
    setUp_ = true;
    return true;
}

bool CConvertThread::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!setUp_ || started_)
        return false;
    started_ = true;
    // Set before the thread exists, so running_ reads true as soon as Start returns.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CConvertThread::RequestStop() {
    stopRequested_ = true;
}

void CConvertThread::Stop() {
    stopRequested_ = true;
    // The encoding under way is never cut off (a thread cannot be killed safely here): the
    // thread ends after it, so waiting for it is bounded by one track.
    if (thread_.joinable())
        thread_.join();
}

std::filesystem::path CConvertThread::OutputPath(const std::filesystem::path& workFolder,
                                                 int trackNumber) {
    std::string folder = workFolder.native();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string format = res::LoadString(res::IDS_TAVIK_TRACKFILE);
    char name[4096];
    // The resource text serves as the format and receives the folder, then the number. A name
    // longer than the buffer is cut by snprintf.
    std::snprintf(name, sizeof name, format.c_str(), folder.c_str(), trackNumber);
    return name;
}

void CConvertThread::Report(int trackIndex, int code) {
    plat::HWND host;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        host = hostWindow_;
    }
    // The track index goes in the high 16 bits and the code in the low 16 bits: index 2 with code
    // 5 gives 0x00020005.
    const plat::WPARAM wp = (static_cast<plat::WPARAM>(trackIndex & 0xFFFF) << 16) |
                            static_cast<plat::WPARAM>(code & 0xFFFF);
    if (!plat::PostMessage(host, WM_TAVIK_CONVERT_REPORT, wp, 0))
        TraceF(" CConvertThread: report %d of track %d not posted", code, trackIndex);
}

void CConvertThread::Run() {
    std::vector<std::filesystem::path> paths;
    std::vector<uint16_t> numbers;
    std::filesystem::path folder;
    int32_t bitRate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paths = wavPaths_;
        numbers = trackNumbers_;
        folder = workFolder_;
        bitRate = bitRate_;
    }
    int result = kConvertAllDone;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (stopRequested_) {
            result = kConvertStopped;
            break;
        }
        const int trackIndex = numbers[i] - 1;
        const std::filesystem::path out = OutputPath(folder, numbers[i]);
        Report(trackIndex, kConvertTrackBegin);
        // Only success or failure comes back, so a failed track ends the whole run.
        if (convert_wave_to_mavo2(paths[i], bitRate, out) != 1) {
            TraceF(" CConvertThread: %s not encoded", paths[i].c_str());
            result = kConvertFailed;
            break;
        }
        Report(trackIndex, kConvertTrackDone);
        if (stopRequested_) {
            result = kConvertStopped;
            break;
        }
        // The pause falls only between tracks, never after the last one.
        if (i + 1 < paths.size())
            plat::Sleep(pauseMs_);
    }
    // The final result is always reported with track index 0.
    Report(0, result);
    running_ = false;
}

}  // namespace tavik
