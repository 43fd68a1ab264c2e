// The ripping library as the front end uses it: the TAVIK_* calls of the main program, one
// object per started library. The real one calls tavik_cn; tests give their own.
//
// Every query answers what the library's export answers: 0 done, -1 not running, -110 not
// found, -120 a rip job is running, -130 not audio, -210 bad handle, -220 null pointer, -230
// buffer too small (the size needed is stored). Texts are ANSI.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages.h"

namespace sonabrix {

// Results of the library's exports.
inline constexpr int kRipOk = 0;
inline constexpr int kRipNotRunning = -1;
inline constexpr int kRipNotFound = -110;
inline constexpr int kRipBusy = -120;
inline constexpr int kRipBufferTooSmall = -230;

// The 13 bytes of a track selection: bit (i mod 8) of byte (i div 8) selects track i < 99.
inline constexpr int kMaxTracks = 99;
inline constexpr std::size_t kTrackMaskBytes = 13;

class RipLibrary {
  public:
    virtual ~RipLibrary() = default;

    // TAVIK_F_WmpGetVersion: 0 and the installed media player's version, -1 on failure.
    virtual int WmpGetVersion(int* major, int* minor, int* build, int* revision) = 0;
    // TAVIK_F_InitA(8, window, the event callback, window, workFolder): true when started;
    // else *error is the thread's last error the library left.
    virtual bool Init(plat::HWND window, const std::string& workFolder, std::uint32_t* error) = 0;
    // TAVIK_Deinit when started; nothing otherwise.
    virtual void Deinit() = 0;
    virtual bool IsStarted() const = 0;
    // The library handle's value, for the log lines that print it.
    virtual std::uintptr_t HandleValue() const = 0;

    virtual int GetNumCdDrives(int* count) = 0;
    virtual int GetCdDriveLetter(int drive, char* letter) = 0;
    virtual int IsCdMediaInCdDrive(int drive, int* present) = 0;
    // Text queries: `size` bytes at `buffer` (null with 0 asks for the size only); *needed is
    // always set. -230 leaves the buffer untouched.
    virtual int GetTocOfCdMedia(int drive, int size, char* buffer, int* needed) = 0;
    virtual int GetTitleOfCdMedia(int drive, int size, char* buffer, int* needed) = 0;
    virtual int GetAuthorOfCdMedia(int drive, int size, char* buffer, int* needed) = 0;
    virtual int GetNumTracksInCdMedia(int drive, int* count) = 0;
    virtual int GetTitleOfTrack(int drive, int track, int size, char* buffer, int* needed) = 0;
    virtual int GetTotalTimeOfTrack(int drive, int track, int* seconds) = 0;
    // TAVIK_A_ReqStartRipping: 0 when the rip job started; events follow.
    virtual int StartRipping(int drive, const std::uint8_t* mask, int bitRate) = 0;
    // TAVIK_A_ReqCancelRipping: 0 when the cancel was passed on.
    virtual int CancelRipping() = 0;
};

// A text query asked twice: once for the size, then with a buffer of that size. Returns the
// library's result; *text is set only on 0.
template <typename Query>
int QueryText(Query query, std::string* text) {
    int needed = 0;
    int rc = query(0, nullptr, &needed);
    if (rc != kRipOk && rc != kRipBufferTooSmall)
        return rc;
    if (rc == kRipOk && needed <= 1) {
        text->clear();
        return kRipOk;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (needed <= 0)
            return kRipBufferTooSmall;
        std::string buffer(static_cast<std::size_t>(needed), '\0');
        rc = query(needed, buffer.data(), &needed);
        if (rc == kRipOk) {
            buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size()
                                                                 : buffer.find('\0'));
            *text = std::move(buffer);
            return kRipOk;
        }
        if (rc != kRipBufferTooSmall)
            return rc;
    }
    return rc;
}

}  // namespace sonabrix
