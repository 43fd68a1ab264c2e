// Names of the library's codes, for traces and logs.
#include "ripping/tavik.h"

#include <cstddef>

namespace tavik {
namespace {

// Pairs a code with the spelling of its own identifier, as TAVIK_NAME below builds it.
template <typename T>
struct Name {
    T value;
    const char* name;
};

// Scans the table in order and returns the first matching name, or "?" when none matches. N is
// deduced from the array reference, so only a true array can be passed, not a pointer. T is
// deduced from both the table and the value, so they must have the same type: kResults with an
// int32_t, kEvents with a uint32_t.
template <typename T, std::size_t N>
const char* Lookup(const Name<T> (&table)[N], T value) {
    for (const auto& e : table) {
        // If a value appears twice in a table, the earlier entry wins.
        if (e.value == value)
            return e.name;
    }
    // A string literal rather than null, so callers can print any result without a check;
    // ErrorText differs here.
    return "?";
}

// Stringizes its argument, so TAVIK_NAME(TAVIK_RES_OK) gives {TAVIK_RES_OK, "TAVIK_RES_OK"}. The
// #undef after the tables keeps the macro out of the rest of the file.
#define TAVIK_NAME(x) \
    { x, #x }

constexpr Name<int32_t> kResults[] = {
    TAVIK_NAME(TAVIK_RES_OK),          TAVIK_NAME(TAVIK_RES_FAILED),
    TAVIK_NAME(TAVIK_RES_NOTFOUND),    TAVIK_NAME(TAVIK_RES_RIPPING),
    TAVIK_NAME(TAVIK_RES_NOTAUDIO),    TAVIK_NAME(TAVIK_RES_INVALIDHANDLE),
    TAVIK_NAME(TAVIK_RES_NULLPOINTER), TAVIK_NAME(TAVIK_RES_BUFFERTOOSMALL),
};

// The element type is uint32_t, unlike the result and status tables, to match the unsigned event
// codes that EventName takes.
constexpr Name<uint32_t> kEvents[] = {
    TAVIK_NAME(TAVIKEV_CDMEDIACHANGE),    TAVIK_NAME(TAVIKEV_PLAYERREDOCKED),
    TAVIK_NAME(TAVIKEV_TRACKRIPPING),     TAVIK_NAME(TAVIKEV_TRACKRIPPINGDONE),
    TAVIK_NAME(TAVIKEV_WMATOWAVESTART),   TAVIK_NAME(TAVIKEV_WMATOWAVEDONE),
    TAVIK_NAME(TAVIKEV_WAVETOMAVO2START), TAVIK_NAME(TAVIKEV_WAVETOMAVO2DONE),
    TAVIK_NAME(TAVIKEV_RIPPINGFINISHED),  TAVIK_NAME(TAVIKEV_RIPPINGCANCELLED),
    TAVIK_NAME(TAVIKEV_RIPPINGERROR),
};

constexpr Name<int32_t> kStatuses[] = {
    TAVIK_NAME(TAVIKST_NONE),         TAVIK_NAME(TAVIKST_NOWTRACKRIPPING),
    TAVIK_NAME(TAVIKST_NOWWMATOWAVE), TAVIK_NAME(TAVIKST_NOWWAVETOMAVO2),
    TAVIK_NAME(TAVIKST_FINISHED),     TAVIK_NAME(TAVIKST_CANCELLED),
    TAVIK_NAME(TAVIKST_ERROR),
};

#undef TAVIK_NAME

// Both bounds are inclusive, and a single code has first equal to last.
struct ErrorRange {
    uint32_t first;
    uint32_t last;
    const char* text;
};

// In order; ranges stand for groups whose members the callers do not tell apart.
constexpr ErrorRange kErrors[] = {
    {0xE0020001, 0xE0020001, "compatibility value is not 8"},
    {0xE0020002, 0xE0020002, "another program is using the ripping library"},
    {0xE0020003, 0xE0020003, "the media player is running"},
    {0xE0020004, 0xE0020004, "the media player's major version is below 10"},
    {0xE0020005, 0xE0020005, "a media player preference could not be written or read back"},
    {0xE0020006, 0xE0020006, "the player thread could not be created or started"},
    {0xE0020007, 0xE0020007, "already initialised"},
    {0xE0020008, 0xE0020008, "the player thread was already initialised"},
    {0xE0020009, 0xE0020009, "the instance mutex could not be created"},
    {0xE002000A, 0xE002000A, "already initialised (instance mutex held)"},
    {0xE002000B, 0xE002000E, "the process list could not be read"},
    {0xE002000F, 0xE002000F, "no event callback"},
    {0xE0020010, 0xE0020010, "no work folder"},
    {0xE0020011, 0xE0020011, "the work folder does not exist"},
    {0xE0020012, 0xE0020012, "the work folder's full path could not be obtained"},
    {0xE0020013, 0xE0020013, "the local application-data folder could not be obtained"},
    {0xE0020014, 0xE0020014, "the local application-data folder does not exist"},
    {0xE0020015, 0xE0020015, "the work folder is the root of a drive"},
    {0xE0020016, 0xE0020016, "the work folder is the system folder"},
    {0xE0020017, 0xE0020017, "the work folder is the Windows folder"},
    {0xE0020018, 0xE0020018, "the work folder is outside the local application-data folder"},
    {0xE0020019, 0xE0020019, "no work folder passed to the player thread"},
    {0xE002001A, 0xE002001A, "the work folder does not exist"},
    {0xE002001B, 0xE002001B, "the media player's data folder does not exist"},
    {0xE002001C, 0xE002001C, "the work folder could not be emptied"},
    {0xE002001D, 0xE002001D, "the media player's data folder could not be emptied"},
    {0xE002001E, 0xE002001E, "the local application-data folder could not be obtained"},
    {0xE002001F, 0xE002001F, "a resource text could not be loaded"},
    {0xE0020020, 0xE0020020, "the rip file-detail text could not be loaded"},
    {0xE0020021, 0xE0020021, "the work folder could not be stored in the player thread"},
    {0xE0020022, 0xE0020022, "the player thread was already started"},
    {0xE0020023, 0xE0020023, "the media player's major version is below 10"},
    {0xE0020024, 0xE0020024, "unknown player thread failure"},
    {0xE0020025, 0xE0020028, "the host window could not be created"},
    {0xE0020029, 0xE002002F, "the media player could not be set up"},
    {0xE0020030, 0xE0020035, "the media player's interfaces could not be obtained"},
    {0xE0020036, 0xE0020038, "the media player's CD drive list could not be read"},
    {0xE0020039, 0xE0020039, "the media player could not be set up"},
    {0xE002003A, 0xE002003C, "the media player's interfaces could not be obtained"},
    {0xE002003D, 0xE002003F, "the media player could not be docked"},
    {0xE0020040, 0xE0020045, "the media player's interfaces could not be obtained"},
    {0xE0020046, 0xE0020049, "the media player's CD drive list could not be read"},
    {0xE002004A, 0xE002004A, "the system's drive information could not be read"},
    {0xE002004B, 0xE002004E, "the media player's version could not be read"},
};

}  // namespace

// Gives the identifier text of a result code, or "?" for a value not listed.
const char* ResultName(int32_t result) {
    return Lookup(kResults, result);
}

const char* EventName(uint32_t code) {
    return Lookup(kEvents, code);
}

const char* StatusName(int32_t status) {
    return Lookup(kStatuses, status);
}

// Returns the text of the first range that holds the code, or nullptr. For example, 0xE002000C
// lies in 0xE002000B..0xE002000E and gives "the process list could not be read". The ranges ascend
// and do not overlap, so order does not change which text is returned. A new range placed after
// one that overlaps it would never be reached.
const char* ErrorText(uint32_t code) {
    for (const auto& e : kErrors) {
        if (code >= e.first && code <= e.last)
            return e.text;
    }
    // Any code outside every range, including any below 0xE0020001 or above 0xE002004E, gives
    // null, so callers must check before printing.
    return nullptr;
}

}  // namespace tavik
