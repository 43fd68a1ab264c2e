// The ripping library tavik_cn behind the front end's RipLibrary.
#include "ripfront/tavik_library.h"

#include "platform/system.h"
#include "ripfront/rip_events.h"
#include "ripping/tavik.h"

namespace sonabrix {
namespace {

// Owns at most one TAVIK_HANDLE. The drive, disc and rip calls pass handle_ straight to the
// matching TAVIK function and copy its 32-bit out values into the caller's ints. Before Init or
// after Deinit, handle_ is null and is passed on as it is.
class TavikRipLibrary final : public RipLibrary {
  public:
    // Destruction releases a handle that is still open.
    ~TavikRipLibrary() override { Deinit(); }

    int WmpGetVersion(int* major, int* minor, int* build, int* revision) override {
        // The version parts are collected here and copied out only when rc is 0, so a failed query
        // leaves the caller's four ints untouched.
        std::uint32_t v[4] = {};
        const int rc = TAVIK_F_WmpGetVersion(&v[0], &v[1], &v[2], &v[3]);
        if (rc == 0) {
            *major = static_cast<int>(v[0]);
            *minor = static_cast<int>(v[1]);
            *build = static_cast<int>(v[2]);
            *revision = static_cast<int>(v[3]);
        }
        return rc;
    }
    bool Init(plat::HWND window, const std::string& workFolder, std::uint32_t* error) override {
        // Releasing first means a second Init never leaks the earlier handle.
        Deinit();
        // RipEventCallback is registered together with the window handle and the work folder as a
        // C string.
        handle_ = TAVIK_F_InitA(TAVIK_COMPAT_VALUE, window, &RipEventCallback, window,
                                workFolder.c_str());
        if (!handle_) {
            *error = plat::GetLastError();
            return false;
        }
        return true;
    }
    void Deinit() override {
        if (handle_)
            TAVIK_Deinit(handle_);
        // The handle is cleared even when it was already null, so Deinit can be called any number
        // of times and IsStarted then reports false.
        handle_ = nullptr;
    }
    bool IsStarted() const override { return handle_ != nullptr; }
    std::uintptr_t HandleValue() const override {
        // The raw handle as an integer, which is 0 when not started.
        return reinterpret_cast<std::uintptr_t>(handle_);
    }

    int GetNumCdDrives(int* count) override {
        std::int32_t n = 0;
        const int rc = TAVIK_GetNumCdDrives(handle_, &n);
        *count = n;
        return rc;
    }
    int GetCdDriveLetter(int drive, char* letter) override {
        return TAVIK_GetCdDriveLetterA(handle_, drive, letter);
    }
    int IsCdMediaInCdDrive(int drive, int* present) override {
        std::int32_t p = 0;
        const int rc = TAVIK_IsCdMediaInCdDrive(handle_, drive, &p);
        *present = p;
        return rc;
    }
    int GetTocOfCdMedia(int drive, int size, char* buffer, int* needed) override {
        return Text(TAVIK_GetTocOfCdMediaA, drive, size, buffer, needed);
    }
    int GetTitleOfCdMedia(int drive, int size, char* buffer, int* needed) override {
        return Text(TAVIK_GetTitleOfCdMediaA, drive, size, buffer, needed);
    }
    int GetAuthorOfCdMedia(int drive, int size, char* buffer, int* needed) override {
        return Text(TAVIK_GetAuthorOfCdMediaA, drive, size, buffer, needed);
    }
    int GetNumTracksInCdMedia(int drive, int* count) override {
        std::int32_t n = 0;
        const int rc = TAVIK_GetNumTracksInCdMedia(handle_, drive, &n);
        *count = n;
        return rc;
    }
    int GetTitleOfTrack(int drive, int track, int size, char* buffer, int* needed) override {
        std::int32_t n = 0;
        const int rc = TAVIK_GetTitleOfTrackA(handle_, drive, track, size, buffer, &n);
        *needed = n;
        return rc;
    }
    int GetTotalTimeOfTrack(int drive, int track, int* seconds) override {
        std::int32_t s = 0;
        const int rc = TAVIK_GetTotalTimeOfTrack(handle_, drive, track, &s);
        *seconds = s;
        return rc;
    }
    int StartRipping(int drive, const std::uint8_t* mask, int bitRate) override {
        return TAVIK_A_ReqStartRipping(handle_, drive, mask, bitRate);
    }
    int CancelRipping() override { return TAVIK_A_ReqCancelRipping(handle_); }

  private:
    using TextCall = std::int32_t (*)(TAVIK_HANDLE, std::int32_t, std::int32_t, char*,
                                      std::int32_t*);
    // Shared by the TOC, title and author queries. The size the library reports in n goes back
    // through needed even when rc is non-zero. A caller with too small a buffer can therefore
    // learn the size to retry with.
    int Text(TextCall call, int drive, int size, char* buffer, int* needed) {
        std::int32_t n = 0;
        const int rc = call(handle_, drive, size, buffer, &n);
        *needed = n;
        return rc;
    }

    TAVIK_HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<RipLibrary> MakeTavikLibrary() {
    return std::make_unique<TavikRipLibrary>();
}

}  // namespace sonabrix
