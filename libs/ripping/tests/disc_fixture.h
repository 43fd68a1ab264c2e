// Disc images for the ripping library's tests: a CUE sheet with CD-TEXT and one BIN file,
// a tone per track so every track's samples differ, and the library started on them with
// short waits and without the machine's own drives.
#ifndef RIPPING_TESTS_DISC_FIXTURE_H
#define RIPPING_TESTS_DISC_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host_settings.h"
#include "ripping/tavik.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"

namespace tavik_test {

namespace fs = std::filesystem;

// 588 stereo frames make one 2352-byte sector.
inline constexpr int kFramesPerSector = 588;

struct Disc {
    fs::path sheet;
    std::vector<std::vector<int16_t>> tracks;  // interleaved samples of each track
};

// Writes `name`.cue/.bin in `dir`: `count` tracks of `seconds` each (whole sectors).
inline Disc MakeDisc(const fs::path& dir, const std::string& name, int count, double seconds,
                     const std::string& title = "Test Disc") {
    Disc disc;
    disc.sheet = dir / (name + ".cue");
    std::ofstream bin(dir / (name + ".bin"), std::ios::binary);
    std::string cue =
        "PERFORMER \"Tester\"\nTITLE \"" + title + "\"\nFILE \"" + name + ".bin\" BINARY\n";
    const int sectors = static_cast<int>(seconds * 75);
    int start = 0;
    for (int t = 0; t < count; ++t) {
        std::vector<int16_t> s = testsupport::wav::Sine(
            44100, 2, sectors * kFramesPerSector / 44100.0, 220.0 + 55 * t, 6000 + 300 * t);
        s.resize(static_cast<size_t>(sectors) * kFramesPerSector * 2, 0);
        for (size_t i = 1; i < s.size(); i += 2)
            s[i] = static_cast<int16_t>(s[i] / 3);
        std::vector<uint8_t> bytes;
        for (int16_t v : s)
            testsupport::wav::PutLe(bytes, static_cast<uint16_t>(v), 2);
        bin.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        char line[160];
        std::snprintf(line, sizeof line,
                      "  TRACK %02d AUDIO\n    TITLE \"Track %d\"\n    PERFORMER \"Tester\"\n"
                      "    INDEX 01 %02d:%02d:%02d\n",
                      t + 1, t + 1, start / 75 / 60, start / 75 % 60, start % 75);
        cue += line;
        start += sectors;
        disc.tracks.push_back(std::move(s));
    }
    std::ofstream(disc.sheet) << cue;
    return disc;
}

// One event as the callback saw it.
struct Event {
    uint32_t code;
    int32_t value;
    bool hasStatus;
    TAVIK_RIPPINGSTATUS status;
};

// Collects the events of the player thread; the test thread waits for them.
class Recorder {
  public:
    static void Callback(TAVIK_HANDLE, uint32_t code, int32_t value, void* data, void* context) {
        auto* self = static_cast<Recorder*>(context);
        Event e{code, value, data != nullptr, {}};
        if (data)
            e.status = *static_cast<TAVIK_RIPPINGSTATUS*>(data);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->events_.push_back(e);
        }
        self->cv_.notify_all();
        // Held while the hook runs, so SetHook waits for a running hook before the test's
        // locals it uses go away. Recursive: a hook may cause an event on its own thread.
        std::lock_guard<std::recursive_mutex> lock(self->hookMutex_);
        if (self->hook_)
            self->hook_(e);
    }

    // Waits (a generous bound, not a timing check) until an event with `code` was recorded.
    bool WaitFor(uint32_t code, int seconds = 120) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const auto& e : events_)
                if (e.code == code)
                    return true;
            return false;
        });
    }
    // Waits for the end of a rip job: 270, 280 or 290. Returns its code, 0 on time-out.
    uint32_t WaitForEnd(int seconds = 120) {
        std::unique_lock<std::mutex> lock(mutex_);
        uint32_t end = 0;
        cv_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            for (const auto& e : events_) {
                if (e.code == TAVIKEV_RIPPINGFINISHED || e.code == TAVIKEV_RIPPINGCANCELLED ||
                    e.code == TAVIKEV_RIPPINGERROR) {
                    end = e.code;
                    return true;
                }
            }
            return false;
        });
        return end;
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<Event> Of(uint32_t code) {
        std::vector<Event> out;
        for (const auto& e : Events())
            if (e.code == code)
                out.push_back(e);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

    // Runs on the player thread after each event is recorded; SetHook({}) ends it.
    void SetHook(std::function<void(const Event&)> hook) {
        std::lock_guard<std::recursive_mutex> lock(hookMutex_);
        hook_ = std::move(hook);
    }

  private:
    std::recursive_mutex hookMutex_;
    std::function<void(const Event&)> hook_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Short waits, the player watching often, no real drives.
inline void UseQuickSettings() {
    tavik::HostSettings s;
    s.settleMs = 0;
    s.copySettleMs = 0;
    s.decodePauseMs = 0;
    s.convertPauseMs = 0;
    s.initRetryMs = 0;
    s.player.realDrives = false;
    s.player.pollMilliseconds = 50;
    tavik::SetHostSettings(s);
}

// The selection bytes of the given track indices.
inline std::vector<uint8_t> Select(std::initializer_list<int> indices) {
    std::vector<uint8_t> sel(TAVIK_SELECTION_BYTES, 0);
    for (int i : indices)
        sel[static_cast<size_t>(i >> 3)] |= static_cast<uint8_t>(1u << (i & 7));
    return sel;
}

}  // namespace tavik_test

#endif  // RIPPING_TESTS_DISC_FIXTURE_H
