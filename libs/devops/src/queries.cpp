// The queries: a folder change (when they name a folder), then a Get of a reserved name whose
// answer is parsed when it is complete.
#include <cstring>

#include "devops/dops.h"
#include "frame.h"
#include "obex/packet.h"

namespace dops {

namespace {

constexpr size_t kListingNameBuffer = 128;

// True when the root listing names the card's root, byte for byte.
bool ListsCard(FILE* listing) {
    uint16_t count = 0;
    if (!DOPS_StartFileList(listing, &count))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t attribute = 0;
        char name[kListingNameBuffer];
        if (!DOPS_GetNextFileList(listing, &attribute, name, sizeof name))
            return false;
        if (std::strcmp(name, obex::kCardRootName) == 0)
            return true;
    }
    return false;
}

struct Query {
    int32_t setPathStep;  // 0: the query starts with its Get
    int32_t getStep;
    const char* name;
    bool intoListFile;  // the answer goes to the caller's file (DOPS_GetList)
    // Reads the answer from the temporary file into the result record; null: nothing to read.
    bool (*parse)(DopsContext* c);
    bool resultInLParam;
};

bool ParseCard(DopsContext* c) {
    return ListsCard(c->tempFile);
}
bool ParseCapacity(DopsContext* c) {
    return DOPS_RetrieveCap(c->tempFile, &c->result.capacity) != 0;
}
bool ParseCName(DopsContext* c) {
    return DOPS_RetrieveCName(c->tempFile, &c->result.contentName) != 0;
}
bool ParseUserId(DopsContext* c) {
    return DOPS_RetrieveUserId(c->tempFile, c->result.userId) != 0;
}

constexpr Query kSdCheck{kSdCheckSetPath, kSdCheckGet, obex::kObjList, false, ParseCard, false};
constexpr Query kCapacity{kCapacitySetPath, kCapacityGet, obex::kObjCapacity, false,
                          ParseCapacity,    true};
constexpr Query kList{kListSetPath, kListGet, obex::kObjList, true, nullptr, false};
constexpr Query kCName{kCNameSetPath, kCNameGet, obex::kObjContentName, false, ParseCName, true};
constexpr Query kUserId{0, kUserIdGet, obex::kObjUserId, false, ParseUserId, true};

// The Get of a query: into the caller's file, or into a fresh temporary file.
bool IssueQueryGet(DopsContext* c, const Query& q) {
    if (q.intoListFile)
        return IssueGet(c, q.name, c->scratch.listFile);
    return OpenTempFile(c) && IssueGet(c, q.name, c->tempFile);
}

int32_t QueryRoutine(DopsContext* c, int32_t reason, const Query& q) {
    if (auto verdict = CommonRules(c, reason, DOPS_TIMEOUT_GET_ABORT))
        return *verdict;
    if (q.setPathStep != 0 && c->state == q.setPathStep && reason == OBEX_REASON_DONE)
        return NextStep(c, q.getStep, DOPS_TIMEOUT_GET, IssueQueryGet(c, q));
    if (c->state == q.getStep) {
        if (reason == OBEX_REASON_CONTINUE)
            return GoOn(c, DOPS_TIMEOUT_GET);
        if (reason == OBEX_REASON_DONE) {
            if (q.parse && !q.parse(c))
                return Finish(c, DOPS_NG);
            plat::LPARAM lParam = q.resultInLParam ? reinterpret_cast<plat::LPARAM>(&c->result) : 0;
            return Finish(c, DOPS_OK, lParam);
        }
    }
    return Finish(c, DOPS_NG);
}

template <const Query& q>
int32_t Routine(DopsContext* c, int32_t, int32_t reason, int32_t) {
    return QueryRoutine(c, reason, q);
}

// A query that starts with a folder change (no-create).
plat::BOOL StartWithFolder(DopsContext* c, const char* folder, plat::HWND window,
                           DopsCompletionRoutine routine, const Query& q) {
    if (!folder)
        return 0;
    return Request(
        c, window, {q.setPathStep, DOPS_TIMEOUT_SET_PATH, routine},
        [folder](DopsContext* ctx) { return IssueSetPath(ctx, folder, kSetPathNoCreate); });
}

}  // namespace

}  // namespace dops

using namespace dops;

extern "C" {

plat::BOOL DOPS_IsSdAvailable(DopsContext* context, plat::HWND window) {
    return StartWithFolder(context, kRootPath, window, Routine<kSdCheck>, kSdCheck);
}

plat::BOOL DOPS_GetCapacity(DopsContext* context, const char* folder, plat::HWND window) {
    return StartWithFolder(context, folder, window, Routine<kCapacity>, kCapacity);
}

plat::BOOL DOPS_GetList(DopsContext* context, const char* folder, FILE* output, plat::HWND window) {
    if (!folder || !output)
        return 0;
    return Request(context, window, {kListSetPath, DOPS_TIMEOUT_SET_PATH, Routine<kList>},
                   [folder, output](DopsContext* c) {
                       if (!IssueSetPath(c, folder, kSetPathNoCreate))
                           return false;
                       c->scratch.listFile = output;
                       return true;
                   });
}

plat::BOOL DOPS_GetCName(DopsContext* context, const char* folder, plat::HWND window) {
    return StartWithFolder(context, folder, window, Routine<kCName>, kCName);
}

plat::BOOL DOPS_GetUserId(DopsContext* context, plat::HWND window) {
    return Request(context, window, {kUserIdGet, DOPS_TIMEOUT_GET, Routine<kUserId>},
                   [](DopsContext* c) { return IssueQueryGet(c, kUserId); });
}

}  // extern "C"
