// A one-line progress bar on standard error for the codec tools: the current step and how far
// the job has come, redrawn a few times a second with the elapsed time so long steps still
// show life. Draws nothing when it is not enabled (standard error not a terminal, or a job
// too short to need it).
#ifndef MV2_PROGRESS_H
#define MV2_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace mv2 {

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();  // clears the line

    // Moves to `fraction` (0..1; never backwards) with `label` naming the step.
    void Set(double fraction, const std::string& label);
    // Clears the line and stops drawing; call before printing anything else.
    void Finish();

  private:
    void Draw();  // mutex_ held
    void Run();

    const bool enabled_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    double fraction_ = 0;
    std::string label_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::thread ticker_;
};

// True when standard error is a terminal, where a progress bar belongs.
bool StderrIsTerminal();

}  // namespace mv2

#endif  // MV2_PROGRESS_H
