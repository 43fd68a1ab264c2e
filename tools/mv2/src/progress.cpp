/*
 * Draws a text bar on standard error from two threads. Callers' Set stores the fraction and label
 * and redraws at once, while a ticker thread started by the constructor redraws every 250 ms so
 * the elapsed time keeps moving. Both threads draw under mutex_, and stop_ ends the ticker. Finish
 * sets stop_, clears the line, then wakes and joins the ticker; any later call returns early. A
 * disabled bar starts no thread, and every method returns at once.
 */
#include "progress.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace mv2 {

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {
    if (enabled_)
        ticker_ = std::thread([this] { Run(); });
}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Set(double fraction, const std::string& label) {
    if (!enabled_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar never goes back: Set(0.5) followed by Set(0.3) stays at 0.5, and values outside 0..1
    // are clamped first.
    fraction_ = std::max(fraction_, std::clamp(fraction, 0.0, 1.0));
    label_ = label;
    Draw();
}

void ProgressBar::Finish() {
    if (!enabled_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            return;
        // Setting stop_ makes a second Finish, such as the one from the destructor, do nothing,
        // and it makes Draw print nothing after the line is cleared.
        stop_ = true;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    wake_.notify_all();
    if (ticker_.joinable())
        ticker_.join();
}

void ProgressBar::Draw() {
    if (stop_)
        return;
    constexpr int kWidth = 30;
    // This rounds to the nearest cell: 0.5 * 30 + 0.5 = 15.5, which gives 15 '#' and 15 '-'.
    const int filled = static_cast<int>(fraction_ * kWidth + 0.5);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count();
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s  %lld:%02lld", bar.c_str(),
                 static_cast<int>(fraction_ * 100), label_.c_str(),
                 static_cast<long long>(elapsed / 60), static_cast<long long>(elapsed % 60));
    std::fflush(stderr);
}

void ProgressBar::Run() {
    // Signals are the main thread's business (it holds them back while writing outputs).
    sigset_t all;
    // With every signal blocked here, signals reach only the main thread.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // This returns on Finish's notify or after 250 ms. stop_ is checked again before the next
        // wait.
        wake_.wait_for(lock, std::chrono::milliseconds(250));
        Draw();
    }
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace mv2
