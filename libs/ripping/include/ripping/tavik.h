// tavik_cn: the CD drives of the PC, the discs in them, and a background job that rips chosen
// tracks and encodes them into the dictionary's .mv2 files.
//
// Usage:
//   void OnEvent(TAVIK_HANDLE h, uint32_t code, int32_t value, void* data, void* context);
//   TAVIK_HANDLE h = TAVIK_F_InitA(TAVIK_COMPAT_VALUE, window, OnEvent, ctx, workFolder);
//   if (!h) { DWORD why = plat::GetLastError(); /* one of the TAVIK_ERR_* codes */ }
//   int32_t drives; TAVIK_GetNumCdDrives(h, &drives);
//   uint8_t sel[TAVIK_SELECTION_BYTES] = {0x01};       // track index 0
//   TAVIK_A_ReqStartRipping(h, 0, sel, 32);            // events 220 ... 270/280/290 follow
//   ...
//   TAVIK_Deinit(h);
//
// Threads. All CD access runs on the library's player thread; every export posts a request to
// it and blocks until it completes, so requests must come from one thread at a time and never
// from inside the event callback (the callback runs on the player thread and would wait for
// itself). Encoding runs on a conversion thread of its own.
//
// Text. "W" functions take and return UTF-16 text (char16_t), "A" functions text in the ANSI
// code page (platform/codepage.h). Buffer sizes count characters (W) or bytes (A), terminator
// included; a null buffer counts as size 0. The size needed is always stored; when it exceeds
// the buffer the call returns TAVIK_RES_BUFFERTOOSMALL and leaves the buffer untouched.
//
// Results. 0 for success and the negative TAVIK_RES_* codes for refusals. A failed
// TAVIK_F_InitW/A returns a null handle and leaves the reason (TAVIK_ERR_*) as the thread's last
// error (plat::GetLastError).
#ifndef RIPPING_TAVIK_H
#define RIPPING_TAVIK_H

#include <cstdint>

// --- Handle, callback, status record -----------------------------------------------------------

// The library handle: the library's one application object. Valid from a successful
// TAVIK_F_InitW/A until TAVIK_Deinit; any other value is refused with TAVIK_RES_INVALIDHANDLE.
typedef void* TAVIK_HANDLE;

// Receives the events below, on the library's player thread only, when a context pointer was
// given (events are dropped without one). `data` points to a copy of
// the ripping status record for the ripping events (210 to 290), valid only during the call
// (copy the 24 bytes to keep them), and is null for 110 and 120.
typedef void (*TAVIK_EVENTCALLBACK)(TAVIK_HANDLE handle, uint32_t code, int32_t value, void* data,
                                    void* context);

// The state of the rip job: the answer of TAVIK_GetRippingStatus and the data of every ripping
// event. Indices are 0-based.
struct TAVIK_RIPPINGSTATUS {
    int32_t rs_driveIdx;         // drive being ripped
    int32_t rs_numTracks;        // tracks on that disc
    int32_t rs_rippingTrackIdx;  // track being ripped
    int32_t rs_wmaToWaveIdx;     // track being decoded from the lossless rip to WAV
    int32_t rs_waveToMavo2Idx;   // track being encoded to .mv2
    int32_t rs_status;           // TAVIKST_*
};
static_assert(sizeof(TAVIK_RIPPINGSTATUS) == 24, "six 32-bit values");

// --- Constants ---------------------------------------------------------------------------------

// The compatibility value TAVIK_F_InitW/A accepts.
inline constexpr int32_t TAVIK_COMPAT_VALUE = 8;

// Track selection of TAVIK_A_ReqStartRipping: bit (i & 7) of byte (i >> 3) selects track
// index i, i = 0..98; bits 99 to 103 are ignored.
inline constexpr int TAVIK_SELECTION_BYTES = 13;
inline constexpr int TAVIK_MAX_TRACKS = 99;

// Bit rates of the encoder.
inline constexpr int32_t TAVIK_BITRATE_STANDARD = 32;
inline constexpr int32_t TAVIK_BITRATE_LP = 16;

// rs_status.
inline constexpr int32_t TAVIKST_NONE = 0;  // before the first rip job
inline constexpr int32_t TAVIKST_NOWTRACKRIPPING = 110;
inline constexpr int32_t TAVIKST_NOWWMATOWAVE = 120;
inline constexpr int32_t TAVIKST_NOWWAVETOMAVO2 = 130;
inline constexpr int32_t TAVIKST_FINISHED = 210;
inline constexpr int32_t TAVIKST_CANCELLED = 310;
inline constexpr int32_t TAVIKST_ERROR = 320;

// Event codes. "drive" is the drive index; "(i << 16) | drive" carries a track index too.
inline constexpr uint32_t TAVIKEV_CDMEDIACHANGE = 110;     // drive, or 0xFFFF: drive set
inline constexpr uint32_t TAVIKEV_PLAYERREDOCKED = 120;    // 0
inline constexpr uint32_t TAVIKEV_TRACKRIPPING = 210;      // (rs_rippingTrackIdx << 16) | drive
inline constexpr uint32_t TAVIKEV_TRACKRIPPINGDONE = 220;  // (rs_rippingTrackIdx << 16) | drive
inline constexpr uint32_t TAVIKEV_WMATOWAVESTART = 230;    // (rs_wmaToWaveIdx << 16) | drive
inline constexpr uint32_t TAVIKEV_WMATOWAVEDONE = 240;     // (rs_wmaToWaveIdx << 16) | drive
inline constexpr uint32_t TAVIKEV_WAVETOMAVO2START = 250;  // (rs_waveToMavo2Idx << 16) | drive
inline constexpr uint32_t TAVIKEV_WAVETOMAVO2DONE = 260;   // (rs_waveToMavo2Idx << 16) | drive
inline constexpr uint32_t TAVIKEV_RIPPINGFINISHED = 270;   // drive; status 210
inline constexpr uint32_t TAVIKEV_RIPPINGCANCELLED = 280;  // drive; status 310
inline constexpr uint32_t TAVIKEV_RIPPINGERROR = 290;      // (failing track << 16) | drive
// Value of TAVIKEV_CDMEDIACHANGE when drives appeared or disappeared.
inline constexpr int32_t TAVIK_DRIVESET_CHANGED = 0xFFFF;

// Results of the query and ripping functions.
inline constexpr int32_t TAVIK_RES_OK = 0;
inline constexpr int32_t TAVIK_RES_FAILED = -1;      // no player thread; not posted or not done
inline constexpr int32_t TAVIK_RES_NOTFOUND = -110;  // no such drive, medium or track
inline constexpr int32_t TAVIK_RES_RIPPING = -120;   // a rip job is running
inline constexpr int32_t TAVIK_RES_NOTAUDIO = -130;  // the track is not an audio track
inline constexpr int32_t TAVIK_RES_INVALIDHANDLE = -210;   // not the library's handle
inline constexpr int32_t TAVIK_RES_NULLPOINTER = -220;     // a required pointer is null
inline constexpr int32_t TAVIK_RES_BUFFERTOOSMALL = -230;  // the size needed is stored

// Error codes a failed TAVIK_F_InitW/A leaves as the thread's last error.
inline constexpr uint32_t TAVIK_ERR_COMPAT = 0xE0020001;  // compatibility value not 8
inline constexpr uint32_t TAVIK_ERR_INUSE = 0xE0020002;   // another program holds the library
inline constexpr uint32_t TAVIK_ERR_PLAYERRUNNING = 0xE0020003;  // "wmplayer.exe" is running
inline constexpr uint32_t TAVIK_ERR_PLAYERVERSION = 0xE0020004;  // player major version < 10
inline constexpr uint32_t TAVIK_ERR_PREFERENCE = 0xE0020005;  // a preference not written/read back
inline constexpr uint32_t TAVIK_ERR_THREADCREATE = 0xE0020006;  // player thread not created/started
inline constexpr uint32_t TAVIK_ERR_ALREADYINIT = 0xE0020007;   // already initialised
// The player thread was already initialised.
inline constexpr uint32_t TAVIK_ERR_THREADALREADYINIT = 0xE0020008;
inline constexpr uint32_t TAVIK_ERR_MUTEXCREATE = 0xE0020009;  // instance mutex not created
inline constexpr uint32_t TAVIK_ERR_MUTEXHELD = 0xE002000A;    // already initialised (mutex held)
inline constexpr uint32_t TAVIK_ERR_PROCESSLIST_FIRST = 0xE002000B;  // 0xE002000B..0xE002000E:
inline constexpr uint32_t TAVIK_ERR_PROCESSLIST = 0xE002000E;        //   process list not read
inline constexpr uint32_t TAVIK_ERR_NOCALLBACK = 0xE002000F;
// Work folder validation, in the order checked.
inline constexpr uint32_t TAVIK_ERR_WF_NONE = 0xE0020010;            // no path
inline constexpr uint32_t TAVIK_ERR_WF_MISSING = 0xE0020011;         // does not exist
inline constexpr uint32_t TAVIK_ERR_WF_LONGPATH = 0xE0020012;        // normalised form not found
inline constexpr uint32_t TAVIK_ERR_WF_NOAPPDATA = 0xE0020013;       // no local app-data folder
inline constexpr uint32_t TAVIK_ERR_WF_APPDATAMISSING = 0xE0020014;  // it does not exist
inline constexpr uint32_t TAVIK_ERR_WF_DRIVEROOT = 0xE0020015;       // the root of a drive
inline constexpr uint32_t TAVIK_ERR_WF_SYSTEM = 0xE0020016;          // the system folder
inline constexpr uint32_t TAVIK_ERR_WF_WINDOWS = 0xE0020017;         // the Windows folder
inline constexpr uint32_t TAVIK_ERR_WF_OUTSIDEAPPDATA = 0xE0020018;  // outside local app data
// Player thread set-up.
inline constexpr uint32_t TAVIK_ERR_THREAD_NOFOLDER = 0xE0020019;
inline constexpr uint32_t TAVIK_ERR_THREAD_FOLDERMISSING = 0xE002001A;
inline constexpr uint32_t TAVIK_ERR_PLAYERDATA_MISSING = 0xE002001B;
inline constexpr uint32_t TAVIK_ERR_WORKFOLDER_EMPTY = 0xE002001C;  // work folder not emptied
inline constexpr uint32_t TAVIK_ERR_PLAYERDATA_EMPTY = 0xE002001D;  // player data not emptied
inline constexpr uint32_t TAVIK_ERR_THREAD_NOAPPDATA = 0xE002001E;
inline constexpr uint32_t TAVIK_ERR_RESOURCE = 0xE002001F;    // a resource text missing
inline constexpr uint32_t TAVIK_ERR_FILEDETAIL = 0xE0020020;  // file-detail text missing
inline constexpr uint32_t TAVIK_ERR_THREAD_STOREFOLDER = 0xE0020021;
inline constexpr uint32_t TAVIK_ERR_THREAD_STARTED = 0xE0020022;  // Start already ran
inline constexpr uint32_t TAVIK_ERR_THREAD_PLAYERVERSION = 0xE0020023;
// Host window and player set-up.
inline constexpr uint32_t TAVIK_ERR_HOST_EXISTS = 0xE0020025;
inline constexpr uint32_t TAVIK_ERR_HOST_NOMEMORY = 0xE0020026;
inline constexpr uint32_t TAVIK_ERR_HOST_CREATE = 0xE0020027;
inline constexpr uint32_t TAVIK_ERR_HOST_ATTACH = 0xE0020028;
inline constexpr uint32_t TAVIK_ERR_CONTROL_FIRST = 0xE0020029;    // 0xE0020029..0xE002002F,
inline constexpr uint32_t TAVIK_ERR_CONTROL_CREATE = 0xE002002E;   //   0xE0020039: the player
inline constexpr uint32_t TAVIK_ERR_CONTROL_UIMODE = 0xE0020039;   //   control not set up
inline constexpr uint32_t TAVIK_ERR_INTERFACE_FIRST = 0xE0020030;  // player interfaces missing
inline constexpr uint32_t TAVIK_ERR_INTERFACE_CORE = 0xE0020030;
inline constexpr uint32_t TAVIK_ERR_INTERFACE_LIBRARY = 0xE0020033;
inline constexpr uint32_t TAVIK_ERR_DRIVELIST_FIRST = 0xE0020036;       // 0xE0020036..38, 46..49:
inline constexpr uint32_t TAVIK_ERR_DRIVELIST_COLLECTION = 0xE0020036;  // drive list not read
inline constexpr uint32_t TAVIK_ERR_DRIVELIST_ITEM = 0xE0020037;
inline constexpr uint32_t TAVIK_ERR_DRIVELIST_PLAYLIST = 0xE0020038;
inline constexpr uint32_t TAVIK_ERR_DOCK_FIRST = 0xE002003D;       // 0xE002003D..3F: not docked
inline constexpr uint32_t TAVIK_ERR_DRIVEMASK = 0xE002004A;        // system drive mask not read
inline constexpr uint32_t TAVIK_ERR_WMPVER_NULL = 0xE002004B;      // TAVIK_F_WmpGetVersion:
inline constexpr uint32_t TAVIK_ERR_WMPVER_NOPLAYER = 0xE002004C;  //   null pointer, no player,
inline constexpr uint32_t TAVIK_ERR_WMPVER_NOTEXT = 0xE002004D;    //   no version text,
inline constexpr uint32_t TAVIK_ERR_WMPVER_PARSE = 0xE002004E;     //   text not parsable
inline constexpr uint32_t TAVIK_ERR_FIRST = 0xE0020001;
inline constexpr uint32_t TAVIK_ERR_LAST = 0xE002004E;

// Debug flags (TAVIK_F_SetDebugFlag), 0 when the library is loaded.
inline constexpr uint32_t TAVIK_DEBUG_TRACE = 0x01;          // write trace messages
inline constexpr uint32_t TAVIK_DEBUG_TRACEFILE = 0x02;      // ... to "c:\tavik_dll\tavik_dll.log"
inline constexpr uint32_t TAVIK_DEBUG_SHOWTIMES = 0x04;      // box "Time measured." after a job
inline constexpr uint32_t TAVIK_DEBUG_FORCEWMP10 = 0x08;     // lossless (FLAC) ripping, whole disc
inline constexpr uint32_t TAVIK_DEBUG_FORCEWMP11 = 0x10;     // WAV ripping of the selected tracks
inline constexpr uint32_t TAVIK_DEBUG_ANYWORKFOLDER = 0x20;  // work folder outside local app data

// The player's record modes the library sets.
inline constexpr uint32_t TAVIK_WMPRIPPINGMODE_WMA_LOSSLESS = 3;
inline constexpr uint32_t TAVIK_WMPRIPPINGMODE_WAVE = 4;

// Messages of the player thread's host window: the requests (0x8064 + request number) and the
// cancel; the front end never posts them itself.
inline constexpr uint32_t TAVIK_MSG_REQ_BASE = 0x8064;
inline constexpr uint32_t TAVIK_MSG_REQ_FIRST = 0x8065;
inline constexpr uint32_t TAVIK_MSG_REQ_CANCEL = 0x8071;
inline constexpr uint32_t TAVIK_MSG_REQ_LAST = 0x8073;

// --- Exports -----------------------------------------------------------------------------------

extern "C" {

// The library's version (major, minor, build, revision). 0; -220 for a null pointer.
int32_t TAVIK_F_GetVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision);
// The media player's version. 0; -220 for a null pointer; -1 when there is no player or its
// version text cannot be read (the reason, 0xE002004B..4E, as the last error).
int32_t TAVIK_F_WmpGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build,
                              uint32_t* revision);

// Starts the library: checks `compat` (TAVIK_COMPAT_VALUE), takes the instance mutex, validates
// `workFolder` (inside the local application-data folder unless TAVIK_DEBUG_ANYWORKFOLDER),
// empties it and the player's data folder, writes the player preferences and starts the player
// thread. `ownerWindow` is only traced. Returns the handle, or null with the TAVIK_ERR_* reason
// as the last error. Blocks until the player is ready.
TAVIK_HANDLE TAVIK_F_InitW(int32_t compat, void* ownerWindow, TAVIK_EVENTCALLBACK callback,
                           void* context, const char16_t* workFolder);
TAVIK_HANDLE TAVIK_F_InitA(int32_t compat, void* ownerWindow, TAVIK_EVENTCALLBACK callback,
                           void* context, const char* workFolder);

// Stops the player thread (a running job ends without its final event) and releases the
// instance mutex; the library can be initialised again afterwards. 0, or -210.
int32_t TAVIK_Deinit(TAVIK_HANDLE handle);

// Replaces the callback and context. 0; -220 for a null callback.
int32_t TAVIK_SetEventCallback(TAVIK_HANDLE handle, TAVIK_EVENTCALLBACK callback, void* context);

// Drive queries. Drives are indexed from 0; an index out of range answers -110.
int32_t TAVIK_GetNumCdDrives(TAVIK_HANDLE handle, int32_t* count);
int32_t TAVIK_GetCdDriveLetterW(TAVIK_HANDLE handle, int32_t drive, char16_t* letter);
int32_t TAVIK_GetCdDriveLetterA(TAVIK_HANDLE handle, int32_t drive, char* letter);
int32_t TAVIK_IsCdMediaInCdDrive(TAVIK_HANDLE handle, int32_t drive, int32_t* present);
int32_t TAVIK_IsAudioCdMediaInCdDrive(TAVIK_HANDLE handle, int32_t drive, int32_t* present);

// Disc texts: title, artist, and the table-of-contents text the CD store keys discs by.
int32_t TAVIK_GetTitleOfCdMediaW(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                 char16_t* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetTitleOfCdMediaA(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                 char* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetAuthorOfCdMediaW(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                  char16_t* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetAuthorOfCdMediaA(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                  char* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetTocOfCdMediaW(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                               char16_t* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetTocOfCdMediaA(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize, char* buffer,
                               int32_t* sizeNeeded);
int32_t TAVIK_GetTotalTimeOfCdMedia(TAVIK_HANDLE handle, int32_t drive, int32_t* seconds);
int32_t TAVIK_GetNumTracksInCdMedia(TAVIK_HANDLE handle, int32_t drive, int32_t* count);

// Track texts and time; -130 for a track that is not an audio track.
int32_t TAVIK_GetTitleOfTrackW(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                               int32_t bufferSize, char16_t* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetTitleOfTrackA(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                               int32_t bufferSize, char* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetAuthorOfTrackW(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                                int32_t bufferSize, char16_t* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetAuthorOfTrackA(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                                int32_t bufferSize, char* buffer, int32_t* sizeNeeded);
int32_t TAVIK_GetTotalTimeOfTrack(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                                  int32_t* seconds);

// Starts a rip job on `drive` for the tracks of the 13 `selection` bytes at `bitRate` (32 or
// 16): the work folder is emptied, the tracks are ripped and each is encoded into
// "trc%05d.mv2" (track number, 1-based) in the work folder. 0 when the job started; events
// follow and the job ends with exactly one of 270, 280, 290. -1 for a bit rate below 1 or a
// selection of a track that is not an audio track or lies beyond the disc; -110 for a missing
// drive or disc. Every other query answers -120 until the job ends.
int32_t TAVIK_A_ReqStartRipping(TAVIK_HANDLE handle, int32_t drive, const uint8_t* selection,
                                int32_t bitRate);
// Asks the running job to stop; it ends with 280. 0 when passed on, -1 without a job.
int32_t TAVIK_A_ReqCancelRipping(TAVIK_HANDLE handle);
// The status record; answers also while a job runs.
int32_t TAVIK_GetRippingStatus(TAVIK_HANDLE handle, TAVIK_RIPPINGSTATUS* status);

int32_t TAVIK_F_GetDebugFlag(uint32_t* flags);
int32_t TAVIK_F_SetDebugFlag(uint32_t flags);

}  // extern "C"

// --- Names of the codes (for traces, logs and test messages; not user texts) ------------------

namespace tavik {

// "TAVIK_RES_NOTFOUND" and the like; "?" for an unknown value.
const char* ResultName(int32_t result);
// A short English description of a TAVIK_ERR_* code (the group for the ranges); nullptr for a
// code outside 0xE0020001..0xE002004E.
const char* ErrorText(uint32_t code);
// "TAVIKEV_RIPPINGFINISHED" and the like; "?" for an unknown code.
const char* EventName(uint32_t code);
// "TAVIKST_FINISHED" and the like; "?" for an unknown value.
const char* StatusName(int32_t status);

}  // namespace tavik

#endif  // RIPPING_TAVIK_H
