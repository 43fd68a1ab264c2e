// The request objects that carry each query from the caller's thread to the player thread.
// The caller builds one on its stack, posts its address with message 0x8064 + number and
// waits; the host's handler fills the result fields and signals completion, also when it
// refuses the request.
#ifndef RIPPING_REQUESTS_H
#define RIPPING_REQUESTS_H

#include <cstdint>
#include <string_view>

#include "ripping/tavik.h"

namespace tavik {

class CTavikApp;

// Request numbers; the message is TAVIK_MSG_REQ_BASE + number.
enum TavikRequest : int32_t {
    // Each value is added to the message base to make the message, so the handler tells requests
    // apart by this number alone; the table-of-contents query is 15, after the status query, not
    // beside the other disc texts.
    kReqGetNumCdDrives = 1,
    kReqGetCdDriveLetter = 2,
    kReqIsCdMediaInCdDrive = 3,
    kReqIsAudioCdMediaInCdDrive = 4,
    kReqGetTitleOfCdMedia = 5,
    kReqGetAuthorOfCdMedia = 6,
    kReqGetTotalTimeOfCdMedia = 7,
    kReqGetNumTracksInCdMedia = 8,
    kReqGetTitleOfTrack = 9,
    kReqGetAuthorOfTrack = 10,
    kReqGetTotalTimeOfTrack = 11,
    kReqStartRipping = 12,
    kReqCancelRipping = 13,
    kReqGetRippingStatus = 14,
    kReqGetTocOfCdMedia = 15,
};

// The addition is done in uint32_t: number 12 gives TAVIK_MSG_REQ_BASE + 12, and a negative number
// would wrap modulo 2^32.
constexpr uint32_t RequestMessage(int32_t number) {
    return TAVIK_MSG_REQ_BASE + static_cast<uint32_t>(number);
}

// The handler sets done only when it produced a result; Exchange in tavik.cpp reports failure when
// done is still false after the notFound and notAudio checks.
struct CTavikReq_Base {
    CTavikReq_Base(CTavikApp* a, int32_t n) : app(a), number(n) {}
    virtual ~CTavikReq_Base() = default;
    CTavikApp* app;
    int32_t number;
    bool done = false;  // the handler produced a result
};

// The handler sets notFound when driveIdx names no drive; Exchange checks it before done, so the
// caller sees TAVIK_RES_NOTFOUND.
struct CTavikReq_CdDrive_Base : CTavikReq_Base {
    CTavikReq_CdDrive_Base(CTavikApp* a, int32_t n, int32_t drive)
        : CTavikReq_Base(a, n), driveIdx(drive) {}
    int32_t driveIdx;
    bool notFound = false;
};

// A track query also carries the drive, so it can fail on the drive (notFound) as well as on the
// track.
struct CTavikReq_Track_Base : CTavikReq_CdDrive_Base {
    CTavikReq_Track_Base(CTavikApp* a, int32_t n, int32_t drive, int32_t track)
        : CTavikReq_CdDrive_Base(a, n, drive), trackIdx(track) {}
    int32_t trackIdx;
};

// A text result: the caller's buffer (UTF-16 characters, terminator included).
struct TextResult {
    int32_t bufferSize = 0;
    char16_t* buffer = nullptr;
    // Counts UTF-16 units plus one for the terminator, and is stored even when the text does not
    // fit.
    int32_t sizeNeeded = 0;  // characters with the terminator
    bool tooSmall = false;

    // Stores the size needed, and the text when it fits (else sets tooSmall).
    void Fill(std::u16string_view text) {
        // For a three-unit text this gives 4.
        sizeNeeded = static_cast<int32_t>(text.size()) + 1;
        // A null buffer counts as no room, so a size-only call (0, null) always ends with tooSmall
        // set and sizeNeeded filled.
        const int32_t room = buffer ? bufferSize : 0;
        // Nothing is written when the text does not fit, so the caller's buffer keeps its old
        // contents.
        if (sizeNeeded > room) {
            tooSmall = true;
            return;
        }
        // With bufferSize 4 and a three-unit text, units go to indices 0 to 2 and the terminator
        // to index 3, the last slot.
        for (size_t i = 0; i < text.size(); ++i)
            buffer[i] = text[i];
        buffer[text.size()] = u'\0';
    }
};

// The buffer pointer is only borrowed: the handler writes into the caller's own stack buffer while
// the caller waits.
struct CTavikReq_GetText_CdDrive_Base : CTavikReq_CdDrive_Base {
    CTavikReq_GetText_CdDrive_Base(CTavikApp* a, int32_t n, int32_t drive, int32_t size,
                                   char16_t* buf)
        : CTavikReq_CdDrive_Base(a, n, drive) {
        text.bufferSize = size;
        text.buffer = buf;
    }
    TextResult text;
};

struct CTavikReq_GetText_Track_Base : CTavikReq_Track_Base {
    CTavikReq_GetText_Track_Base(CTavikApp* a, int32_t n, int32_t drive, int32_t track,
                                 int32_t size, char16_t* buf)
        : CTavikReq_Track_Base(a, n, drive, track) {
        text.bufferSize = size;
        text.buffer = buf;
    }
    TextResult text;
    // The handler sets notAudio for a track the player does not treat as audio; Exchange checks it
    // after notFound, so a bad drive wins over a data track.
    bool notAudio = false;
};

struct CTavikReqGetNumCdDrives : CTavikReq_Base {
    explicit CTavikReqGetNumCdDrives(CTavikApp* a) : CTavikReq_Base(a, kReqGetNumCdDrives) {}
    // Read by TAVIK_GetNumCdDrives only after Exchange returned 0.
    int32_t count = 0;
};

struct CTavikReqGetCdDriveLetter : CTavikReq_CdDrive_Base {
    CTavikReqGetCdDriveLetter(CTavikApp* a, int32_t d)
        : CTavikReq_CdDrive_Base(a, kReqGetCdDriveLetter, d) {}
    // Starts as a space; TAVIK_GetCdDriveLetterA narrows it to a char.
    char16_t letter = u' ';
};

struct CTavikReqIsCdMediaInCdDrive : CTavikReq_CdDrive_Base {
    CTavikReqIsCdMediaInCdDrive(CTavikApp* a, int32_t d)
        : CTavikReq_CdDrive_Base(a, kReqIsCdMediaInCdDrive, d) {}
    // Copied out to the caller's int32_t by TAVIK_IsCdMediaInCdDrive.
    int32_t present = 0;
};

struct CTavikReqIsAudioCdMediaInCdDrive : CTavikReq_CdDrive_Base {
    CTavikReqIsAudioCdMediaInCdDrive(CTavikApp* a, int32_t d)
        : CTavikReq_CdDrive_Base(a, kReqIsAudioCdMediaInCdDrive, d) {}
    int32_t present = 0;
};

struct CTavikReqGetTitleOfCdMedia : CTavikReq_GetText_CdDrive_Base {
    CTavikReqGetTitleOfCdMedia(CTavikApp* a, int32_t d, int32_t size, char16_t* buf)
        : CTavikReq_GetText_CdDrive_Base(a, kReqGetTitleOfCdMedia, d, size, buf) {}
};

struct CTavikReqGetAuthorOfCdMedia : CTavikReq_GetText_CdDrive_Base {
    CTavikReqGetAuthorOfCdMedia(CTavikApp* a, int32_t d, int32_t size, char16_t* buf)
        : CTavikReq_GetText_CdDrive_Base(a, kReqGetAuthorOfCdMedia, d, size, buf) {}
};

struct CTavikReqGetTocOfCdMedia : CTavikReq_GetText_CdDrive_Base {
    CTavikReqGetTocOfCdMedia(CTavikApp* a, int32_t d, int32_t size, char16_t* buf)
        : CTavikReq_GetText_CdDrive_Base(a, kReqGetTocOfCdMedia, d, size, buf) {}
};

struct CTavikReqGetTotalTimeOfCdMedia : CTavikReq_CdDrive_Base {
    CTavikReqGetTotalTimeOfCdMedia(CTavikApp* a, int32_t d)
        : CTavikReq_CdDrive_Base(a, kReqGetTotalTimeOfCdMedia, d) {}
    int32_t seconds = 0;
};

struct CTavikReqGetNumTracksInCdMedia : CTavikReq_CdDrive_Base {
    CTavikReqGetNumTracksInCdMedia(CTavikApp* a, int32_t d)
        : CTavikReq_CdDrive_Base(a, kReqGetNumTracksInCdMedia, d) {}
    int32_t count = 0;
};

struct CTavikReqGetTitleOfTrack : CTavikReq_GetText_Track_Base {
    CTavikReqGetTitleOfTrack(CTavikApp* a, int32_t d, int32_t t, int32_t size, char16_t* buf)
        : CTavikReq_GetText_Track_Base(a, kReqGetTitleOfTrack, d, t, size, buf) {}
};

struct CTavikReqGetAuthorOfTrack : CTavikReq_GetText_Track_Base {
    CTavikReqGetAuthorOfTrack(CTavikApp* a, int32_t d, int32_t t, int32_t size, char16_t* buf)
        : CTavikReq_GetText_Track_Base(a, kReqGetAuthorOfTrack, d, t, size, buf) {}
};

struct CTavikReqGetTotalTimeOfTrack : CTavikReq_Track_Base {
    CTavikReqGetTotalTimeOfTrack(CTavikApp* a, int32_t d, int32_t t)
        : CTavikReq_Track_Base(a, kReqGetTotalTimeOfTrack, d, t) {}
    int32_t seconds = 0;
    // Lets the time query refuse a data track in the same way the track text queries do.
    bool notAudio = false;
};

// Copies all TAVIK_SELECTION_BYTES bytes, so sel must point at that many; TAVIK_A_ReqStartRipping
// rejects a null selection before it builds the request. After the copy the handler no longer
// reads the caller's array.
struct CTavikReqStartRipping : CTavikReq_Base {
    CTavikReqStartRipping(CTavikApp* a, int32_t d, const uint8_t* sel, int32_t rate)
        : CTavikReq_Base(a, kReqStartRipping), driveIdx(d), bitRate(rate) {
        for (int i = 0; i < TAVIK_SELECTION_BYTES; ++i)
            selection[i] = sel[i];
    }
    int32_t driveIdx;
    uint8_t selection[TAVIK_SELECTION_BYTES] = {};
    int32_t bitRate;
    // Declared here, not inherited, because this request derives straight from CTavikReq_Base;
    // Exchange finds it through its requires check all the same.
    bool notFound = false;
};

struct CTavikReqGetRippingStatus : CTavikReq_Base {
    explicit CTavikReqGetRippingStatus(CTavikApp* a) : CTavikReq_Base(a, kReqGetRippingStatus) {}
    // Copied whole into the caller's struct by TAVIK_GetRippingStatus once done is set.
    TAVIK_RIPPINGSTATUS status = {};
};

}  // namespace tavik

#endif  // RIPPING_REQUESTS_H
