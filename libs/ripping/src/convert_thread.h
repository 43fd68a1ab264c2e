// CConvertThread: encodes the ripped WAV files of one rip job into "trcNNNNN.mv2" files, one
// after the other, and reports each step to the host window as message 0x8028.
#ifndef RIPPING_CONVERT_THREAD_H
#define RIPPING_CONVERT_THREAD_H

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace tavik {

// The report message: wParam = (track index << 16) | code, lParam 0.
inline constexpr plat::UINT WM_TAVIK_CONVERT_REPORT = 0x8028;
// Codes of the report.
inline constexpr int kConvertAllDone = 0;  // every file encoded
inline constexpr int kConvertFailed = 1;   // an encoding failed
inline constexpr int kConvertStopped = 2;  // stopped on request
inline constexpr int kConvertTrackBegin = 20;
inline constexpr int kConvertTrackDone = 21;
// Pause between tracks, platform clock.
inline constexpr plat::DWORD kConvertPauseMs = 200;

class CConvertThread {
  public:
    CConvertThread() = default;
    ~CConvertThread();  // Stop()
    CConvertThread(const CConvertThread&) = delete;
    CConvertThread& operator=(const CConvertThread&) = delete;

    // Refused (false) once started, unless both lists have the same length of 1 to 99
    // entries and a folder and a bit rate above 0 are given. Track numbers are 1-based.
    bool SetUp(std::vector<std::filesystem::path> wavPaths, std::vector<uint16_t> trackNumbers,
               plat::HWND hostWindow, std::filesystem::path workFolder, int32_t bitRate);
    // Starts the set-up job. False when not set up or already started.
    bool Start();
    // Sets the stop flag and waits for the thread: the track being encoded is finished first.
    void Stop();
    // Sets the stop flag only; the thread reports kConvertStopped after the current track.
    void RequestStop();
    bool IsRunning() const { return running_.load(); }
    // The pause between tracks (kConvertPauseMs unless changed before Start).
    void SetPauseMs(plat::DWORD ms) { pauseMs_ = ms; }

    // The output path of track `trackNumber` in `workFolder`.
    static std::filesystem::path OutputPath(const std::filesystem::path& workFolder,
                                            int trackNumber);

  private:
    void Run();
    void Report(int trackIndex, int code);

    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> wavPaths_;
    std::vector<uint16_t> trackNumbers_;
    plat::HWND hostWindow_ = nullptr;
    std::filesystem::path workFolder_;
    int32_t bitRate_ = 0;
    plat::DWORD pauseMs_ = kConvertPauseMs;
    bool setUp_ = false;
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace tavik

#endif  // RIPPING_CONVERT_THREAD_H
