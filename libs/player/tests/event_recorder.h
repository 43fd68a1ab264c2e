// Records what the player tells its host, and waits for an expected event.
#ifndef PLAYER_TESTS_EVENT_RECORDER_H
#define PLAYER_TESTS_EVENT_RECORDER_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "player/player.h"

namespace playertest {

// Each event becomes one text line in log_, such as "state 1 <name> completed" or "ripped 1 3".
// One mutex guards log_, ripped_ and progress_; Add wakes cv_ so that waiters check again.
class EventRecorder : public player::PlayerEvents {
  public:
    void OnCdromMediaChange(int drive) override { Add("media " + std::to_string(drive)); }
    void OnDriveSetChange() override { Add("drives"); }
    void OnRipStateChange(int drive, player::RipState state, player::RipEnd end) override {
        std::string s = "state " + std::to_string(drive) + " " + player::RipStateName(state);
        // Only the stopped state carries its end; the other states log just their name.
        if (state == player::RipState::wmprsStopped) {
            s += end == player::RipEnd::kCompleted ? " completed"
                 : end == player::RipEnd::kStopped ? " stopped"
                                                   : " failed";
        }
        Add(s);
        // Called after Add has released the lock, so the handler may call this recorder's own
        // methods without deadlocking on the non-recursive mutex.
        if (onState) {
            onState(drive, state);
        }
    }
    // Progress goes only to progress_ and wakes nobody, so it cannot be waited for.
    void OnRipProgress(int drive, int item, int percent) override {
        std::lock_guard lock(mutex_);
        progress_.push_back({item, percent});
    }
    void OnTrackRipped(int drive, int item, const player::LibraryItem& entry) override {
        {
            std::lock_guard lock(mutex_);
            // Stored before the log line is added, so a waiter that sees "ripped" already finds
            // the entry in Ripped().
            ripped_.push_back(entry);
        }
        Add("ripped " + std::to_string(drive) + " " + std::to_string(item));
    }
    void OnError(int drive, int code, const std::string& text) override {
        Add("error " + std::to_string(drive) + " " + player::PlayerResultName(code));
    }

    // Waits (at most 20 s, a guard against a hang, not a timing check) until `entry` was
    // recorded `times` times.
    bool WaitFor(const std::string& entry, int times = 1) {
        std::unique_lock lock(mutex_);
        // Returns the predicate's last value, false on time-out. Earlier entries count too: after
        // two "drives" lines, WaitFor("drives", 2) returns at once.
        return cv_.wait_for(lock, std::chrono::seconds(20),
                            [&] { return std::count(log_.begin(), log_.end(), entry) >= times; });
    }
    // Waits for the first entry that starts with `prefix` and returns it ("" on time-out).
    std::string WaitForPrefix(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        std::string found;
        cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& e : log_) {
                // A starts-with test; the scan begins at the oldest line, so the earliest match
                // wins.
                if (e.rfind(prefix, 0) == 0) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<player::LibraryItem> Ripped() {
        std::lock_guard lock(mutex_);
        return ripped_;
    }
    std::vector<std::pair<int, int>> Progress() {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // Wakes nobody; waiters only check again on the next Add.
    void Clear() {
        std::lock_guard lock(mutex_);
        log_.clear();
        ripped_.clear();
        progress_.clear();
    }

    // Runs on the event thread with each rip state change.
    std::function<void(int, player::RipState)> onState;

  private:
    void Add(std::string s) {
        {
            std::lock_guard lock(mutex_);
            log_.push_back(std::move(s));
        }
        // Notified after the lock is released, so woken waiters do not block straight away on the
        // mutex.
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> log_;
    std::vector<player::LibraryItem> ripped_;
    std::vector<std::pair<int, int>> progress_;
};

}  // namespace playertest

#endif  // PLAYER_TESTS_EVENT_RECORDER_H
