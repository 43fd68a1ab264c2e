/*
 * Serves one PC connection of the emulated dictionary: Handle turns each request packet into an
 * Action, either an answer or silence. Classify reads the packet, AnswerFault lets the configured
 * faults catch new requests, Answer dispatches to Connect, SetPath and the Get/Put transfers, and
 * Finish counts the request, fills in a bare answer and logs. The Session keeps the current
 * folder, the connected flag, an open content (from _Unlock or _CName until _Lock) and at most one
 * Get or Put in progress. The Device is shared with the caller and holds storage, link settings,
 * faults and the log. File Puts are written to a staging file and renamed into place only when
 * complete.
 */
#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "names.h"
#include "obex/packet.h"

namespace devsim {

namespace fs = std::filesystem;

namespace {

// The reserved object names, short.
constexpr const char* kCap = obex::kObjCapacity;
// Every protocol name the Session checks goes through these short aliases, so all comparisons use
// the codec's own spellings.
constexpr const char* kList = obex::kObjList;
constexpr const char* kCName = obex::kObjContentName;
constexpr const char* kUserId = obex::kObjUserId;
constexpr const char* kModel = obex::kObjModel;
constexpr const char* kUnlock = obex::kObjUnlock;
constexpr const char* kLock = obex::kObjLock;
constexpr const char* kRemove = obex::kObjRemove;
constexpr const char* kSdFormat = obex::kObjSdFormat;

// The attribute byte each entry carries in a _List answer.
constexpr uint8_t kAttrFolder = 0x10;  // FAT attribute bits, as the dictionary's file system
constexpr uint8_t kAttrFile = 0x20;
constexpr size_t kMaxReservedBody = 4096;  // the longest real one is 138 bytes
// Bound of a whole _CName body (id, zero, title, zero), checked in PutCName before it is split.
constexpr size_t kMaxCNameBody = 138;
// Longest content id PutCName accepts; an empty id is rejected too.
constexpr size_t kMaxContentId = 8;
// Both FailPacket and AnswerFault use this code for a faulted request.
constexpr uint8_t kFaultAnswer = obex::kRspForbidden;

// StartPut refuses these names with bad request.
bool IsGetOnlyName(const std::string& n) {
    return n == kCap || n == kList || n == kModel;
}
// StartGet refuses these names with bad request.
bool IsPutOnlyName(const std::string& n) {
    return n == kUnlock || n == kLock || n == kRemove || n == kSdFormat;
}
// _CName and _UserId also answer to Get, but a Put of them is collected in memory and run by
// RunReserved, not stored as a file.
bool IsReservedPutName(const std::string& n) {
    return IsPutOnlyName(n) || n == kCName || n == kUserId;
}

// A folder directly in a medium's audio folder: where a content (CD title) lives.
bool IsContentFolderPath(const DevicePath& p) {
    // Element 0 is the medium and element 1 its audio folder, so {medium, audio folder, X} is the
    // content folder X.
    return p.size() == 3 && p[1] == kSoundFolderName;
}
bool IsAudioFolderPath(const DevicePath& p) {
    return p.size() == 2 && p[1] == kSoundFolderName;
}

// Masking with 0x7F drops the final bit: 0x02 and 0x82 are both Put, and 0xFF is Abort.
OpKind KindOf(uint8_t opcode) {
    switch (opcode & 0x7F) {
        case 0x00:
            return OpKind::kConnect;
        case 0x01:
            return OpKind::kDisconnect;
        case 0x02:
            return OpKind::kPut;
        case 0x03:
            return OpKind::kGet;
        case 0x05:
            return OpKind::kSetPath;
        case 0x7F:
            return OpKind::kAbort;
        default:
            return OpKind::kAny;  // not a request the dictionary knows
    }
}

// Big-endian numbers appended to an answer's body, through the packet codec's writers.
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
    // The pointer is taken after resize, because resize may move the buffer.
    v.resize(v.size() + 2);
    obex::WriteU16(&v[v.size() - 2], x);
}

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    v.resize(v.size() + 4);
    obex::WriteU32(&v[v.size() - 4], x);
}

// High word first: 0x100000002 becomes 00 00 00 01 00 00 00 02.
void PutU64(std::vector<uint8_t>& v, uint64_t x) {
    PutU32(v, static_cast<uint32_t>(x >> 32));
    PutU32(v, static_cast<uint32_t>(x));
}

// An answer of the prefix alone, holding only the code and no headers.
std::vector<uint8_t> Bare(uint8_t code) {
    std::vector<uint8_t> a(obex::kPacketPrefixSize);
    obex::BuildAnswer(a, code);
    return a;
}

std::string Quoted(const std::string& s) {
    return "\"" + Printable(s) + "\"";
}

}  // namespace

// Gives the code in two hex digits and a name; a code missing from the table prints its hex with
// "error".
std::string AnswerText(uint8_t code) {
    struct Named {
        uint8_t code;
        const char* text;
    };
    static constexpr Named kNames[] = {
        {obex::kRspContinue, "continue"},
        {obex::kRspSuccess, "success"},
        {obex::kRspBadRequest, "bad request"},
        {obex::kRspForbidden, "forbidden"},
        {obex::kRspNotFound, "not found"},
        {obex::kRspInternalError, "internal error"},
        {obex::kRspNotImplemented, "not implemented"},
        {obex::kRspDatabaseFull, "full"},
    };
    const char* text = "error";
    for (const auto& n : kNames)
        if (n.code == code)
            text = n.text;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02X %s", code, text);
    return buf;
}

// --- Device -----------------------------------------------------------------------------------

void Device::CountRequest() {
    // A limit of zero means the card-removal fault is off.
    if (faults.cardRemovedAfter == 0)
        return;
    // With a limit of 3, the first two counted requests return here and the third arms the pull
    // and disarms the fault.
    if (++faults.requestsCounted < faults.cardRemovedAfter)
        return;
    faults.cardRemovedAfter = 0;
    faults.requestsCounted = 0;
    // Only marks the pull as due; PullCardIfDue does it once the answer is built and no transfer
    // is open.
    cardPullDue = true;
}

void Device::PullCardIfDue() {
    if (!cardPullDue)
        return;
    cardPullDue = false;
    // The removal goes into the stored state, so it lasts beyond this session.
    storage.Update([](DeviceState& s) { s.cardInserted = false; });
    if (log)
        log("fault: the memory card was removed");
}

// --- transfers in progress --------------------------------------------------------------------

struct Session::PutState {
    std::string name;
    // Set for _Unlock, _Lock, _Remove, _SdFormat, _CName and _UserId, whose body is gathered in
    // `body` instead of a file.
    bool reserved = false;
    // Stays true once any packet carried a body header, even an empty one, so a Put with no body
    // header at all can be told apart.
    bool sawBody = false;
    std::vector<uint8_t> body;  // reserved names
    // Files: received into `staging`, moved to `target` when complete.
    DevicePath folder;
    Medium medium = Medium::kInternal;
    fs::path staging;
    std::ofstream out;
    uint64_t written = 0;
    uint64_t allowance = 0;  // free space plus what the file it replaces takes

    // Any reset of put_ before the rename deletes the partial staging file; FinishPut clears
    // `staging` after a successful rename so the stored file survives.
    ~PutState() {
        if (!staging.empty()) {
            out.close();
            std::error_code ec;
            fs::remove(staging, ec);
        }
    }
};

struct Session::GetState {
    // Exactly one of `data` and `file` is used, chosen by `fromFile`; `total` is known before the
    // first answer.
    std::vector<uint8_t> data;  // reserved answers
    std::ifstream file;         // plain files
    bool fromFile = false;
    uint64_t total = 0;
    uint64_t sent = 0;
    // Only the first answer may carry the Length header.
    bool lengthSent = false;
};

// --- Session ----------------------------------------------------------------------------------

Session::Session(Device& device, int connectionId) : device_(device), id_(connectionId) {}

// Defaulted here, where PutState and GetState are complete, since put_ and get_ are unique_ptrs to
// them.
Session::~Session() = default;

// Each line gets the connection id, e.g. "[3] get \"_Cap\" -> ...".
void Session::Log(const std::string& text) const {
    if (device_.log)
        device_.log("[" + std::to_string(id_) + "] " + text);
}

void Session::DropTransfers() {
    put_.reset();
    get_.reset();
}

// Answers any packet with the fault code and drops the transfers, without counting the request or
// pulling the card.
Action Session::FailPacket() {
    DropTransfers();
    Action action;
    action.answer = Bare(kFaultAnswer);
    Log("packet -> " + AnswerText(kFaultAnswer) + " (fault)");
    return action;
}

void Session::CardPulled() {
    // Only a file Put onto the card is lost; reserved Puts and Gets go on, and the reset deletes
    // the staging file.
    if (put_ && !put_->reserved && put_->medium == Medium::kCard) {
        Log("the put of " + Quoted(put_->name) + " is lost with the card");
        put_.reset();
    }
}

// A request as the steps of Handle see it.
struct Session::Request {
    // A reference: a Request must not outlive the summary it was classified from, which in Handle
    // is a local.
    const obex::PacketSummary& summary;
    OpKind kind = OpKind::kAny;
    bool final = false;
    // A packet of the Put or Get in progress rather than a new request.
    bool continuation = false;
    std::string what;  // for the log: "get \"_Cap\"", "setpath \"SOUND\" flags=02"...
};

// Order matters: classify, let faults catch new requests, answer, then Finish counts the request
// and may pull the card after the answer is ready.
Action Session::Handle(std::span<const uint8_t> packet) {
    Action action;
    auto summary = obex::SummarizeRequest(packet);
    // A packet too short to summarise is answered bad request; it is not counted and the open
    // transfers are kept.
    if (!summary) {
        action.answer = Bare(obex::kRspBadRequest);
        Log("short packet -> " + AnswerText(obex::kRspBadRequest));
        return action;
    }
    const Request request = Classify(*summary);
    // Continuations skip the faults, so a transfer already under way is judged only by its first
    // packet.
    if (!request.continuation && AnswerFault(request, action))
        return action;
    std::string note;
    // Answer may fill action.answer itself (Connect, Get); otherwise Finish builds a bare answer
    // from the code.
    const uint8_t code = Answer(packet, request, action.answer, note);
    Finish(request, code, note, action);
    return action;
}

Session::Request Session::Classify(const obex::PacketSummary& summary) const {
    Request r{summary};
    r.kind = KindOf(summary.opcode);
    r.final = (summary.opcode & obex::kFinalBit) != 0;
    r.what = std::string(OpName(r.kind));
    if (r.kind == OpKind::kAny) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "opcode %02X", summary.opcode);
        r.what = buf;
    }
    if (summary.hasName)
        r.what += " " + (summary.name ? Quoted(*summary.name) : std::string("<bad name>"));
    if (r.kind == OpKind::kSetPath) {
        char buf[24];
        std::snprintf(buf, sizeof buf, " flags=%02X", summary.setPathFlags);
        r.what += buf;
    }
    if (summary.hasBody)
        r.what += " " + std::to_string(summary.body.size()) + " bytes";
    // A nameless packet of the same kind as the open transfer continues it; one with a name starts
    // anew, and a Get while a Put is open is a new request.
    r.continuation = (r.kind == OpKind::kPut && put_ && !summary.hasName) ||
                     (r.kind == OpKind::kGet && get_ && !summary.hasName);
    return r;
}

bool Session::AnswerFault(const Request& request, Action& action) {
    // A new request: faults may catch it, and it counts towards the card-removal fault.
    const Verdict v = device_.faults.Judge(request.kind, request.summary.name);
    if (v == Verdict::kNormal)
        return false;
    device_.CountRequest();
    // Silence leaves the transfers open, so a pending card pull waits until none is.
    if (v == Verdict::kSilence) {
        action.silent = true;
        Log(request.what + " -> no answer (fault)");
    } else {
        DropTransfers();
        action.answer = Bare(kFaultAnswer);
        Log(request.what + " -> " + AnswerText(kFaultAnswer) + " (fault)");
    }
    if (!put_ && !get_)
        device_.PullCardIfDue();
    return true;
}

uint8_t Session::Answer(std::span<const uint8_t> packet, const Request& request,
                        std::vector<uint8_t>& answer, std::string& note) {
    const obex::PacketSummary& summary = request.summary;
    // Undecodable headers or a name that is not 8-bit text end any transfer with bad request.
    if (summary.malformed || (summary.hasName && !summary.name)) {
        note = summary.malformed ? "malformed headers" : "name is not 8-bit text";
        DropTransfers();
        return obex::kRspBadRequest;
    }
    if (request.kind == OpKind::kConnect)
        return HandleConnect(packet, answer);
    // Before a successful Connect only Disconnect and Abort are answered normally.
    if (!connected_ && request.kind != OpKind::kDisconnect && request.kind != OpKind::kAbort) {
        note = "not connected";
        return obex::kRspForbidden;
    }
    switch (request.kind) {
        // Disconnect also forgets the open content and marks the session ended.
        case OpKind::kDisconnect:
            DropTransfers();
            content_.reset();
            connected_ = false;
            ended_ = true;
            return obex::kRspSuccess;
        case OpKind::kAbort:
            if (put_ || get_)
                note = "transfer dropped";
            DropTransfers();
            return obex::kRspSuccess;
        // The transfers end even if the new path is refused; cwd_ changes only on success.
        case OpKind::kSetPath: {
            DropTransfers();
            const uint8_t code = HandleSetPath(summary.setPathFlags, summary.name, summary.hasName);
            if (code == obex::kRspSuccess)
                note = "now in " + Printable(FormatDevicePath(cwd_));
            return code;
        }
        case OpKind::kGet:
        case OpKind::kPut:
            return AnswerTransfer(request, answer, note);
        default:
            return obex::kRspNotImplemented;
    }
}

uint8_t Session::AnswerTransfer(const Request& request, std::vector<uint8_t>& answer,
                                std::string& note) {
    const obex::PacketSummary& summary = request.summary;
    const bool get = request.kind == OpKind::kGet;
    // A new Get or Put first ends whatever transfer was open.
    if (!request.continuation) {
        DropTransfers();
        if (!summary.hasName) {
            note = "no name";
            return obex::kRspBadRequest;
        }
        // summary.name is set here: Answer already rejected a name that has a header but no text.
        const uint8_t code = get ? StartGet(*summary.name, note)
                                 : StartPut(*summary.name, summary.objectLength, note);
        if (code != obex::kRspSuccess)
            return code;
    }
    // Each Get packet, first or continuing, gets exactly one chunk of the object.
    if (get)
        return NextGetAnswer(answer);
    const uint8_t code = AddPutData(summary.body, summary.hasBody);
    if (code != obex::kRspSuccess)
        return code;
    // A three-packet Put answers continue, continue, then the result of FinishPut.
    return request.final ? FinishPut(note) : obex::kRspContinue;
}

void Session::Finish(const Request& request, uint8_t code, const std::string& note,
                     Action& action) {
    // Continuations do not count, so a Put of many packets counts once towards card removal.
    if (!request.continuation)
        device_.CountRequest();
    // NextGetAnswer clears the answer on a read failure, so the error code is still sent as a bare
    // answer.
    if (action.answer.empty())
        action.answer = Bare(code);
    Log(request.what + " -> " + AnswerText(code) + (note.empty() ? "" : " (" + note + ")"));
    if (!put_ && !get_)
        device_.PullCardIfDue();
}

// Every Connect resets the session; a rejected one leaves it unconnected.
uint8_t Session::HandleConnect(std::span<const uint8_t> packet, std::vector<uint8_t>& answer) {
    DropTransfers();
    content_.reset();
    ended_ = false;
    // A plain OBEX Connect is 7 bytes; the dictionary's own has 10 and version 0xF0.
    if (packet.size() < 7 || packet[3] != obex::kConnectVersion) {
        connected_ = false;
        return obex::kRspBadRequest;
    }
    peerMax_ = std::max<uint16_t>(obex::ReadU16(&packet[5]), obex::kMinPeerMaxPacket);
    connected_ = true;
    cwd_.clear();
    // Sized for the long form, then cut to what BuildConnectAnswer wrote.
    answer.resize(obex::kConnectAnswerLong);
    size_t n = obex::BuildConnectAnswer(answer, obex::kRspSuccess, device_.link.maxPacket,
                                        device_.link.chunk);
    answer.resize(n);
    return obex::kRspSuccess;
}

uint8_t Session::HandleSetPath(uint8_t flags, const std::optional<std::string>& name,
                               bool hasName) {
    // Works on a copy so that a failing SetPath leaves cwd_ unchanged.
    DevicePath target = cwd_;
    if (flags & obex::kSetPathBackUp) {
        // Backing up at the root stays at the root.
        if (!target.empty())
            target.pop_back();
    }
    std::string text = hasName ? *name : std::string();
    // An empty name: without back-up it goes to the root; with back-up only the parent, e.g.
    // {medium, audio folder} becomes {medium}.
    if (text.empty()) {
        if (!(flags & obex::kSetPathBackUp))
            target.clear();  // an empty name is the root
        cwd_ = target;
        return obex::kRspSuccess;
    }
    auto path = ParseFolderPath(text);
    if (!path)
        return obex::kRspBadRequest;
    // An absolute path walks from the root, a relative one from the current folder.
    if (path->absolute)
        target.clear();
    auto& storage = device_.storage;
    for (size_t i = 0; i < path->parts.size(); ++i) {
        target.push_back(path->parts[i]);
        EntryKind k = storage.Kind(target);
        if (k == EntryKind::kFolder)
            continue;
        bool last = i + 1 == path->parts.size();
        // Only a missing last part is created, and only at depth two or more, so media are never
        // created; a missing inner part or a file gives not found.
        if (k == EntryKind::kMissing && last && !(flags & obex::kSetPathNoCreate) &&
            target.size() >= 2) {
            auto medium = storage.MediumOf(target);
            if (!medium)
                return obex::kRspNotFound;
            // A new folder needs at least one block free on its medium.
            if (storage.Free(*medium) < storage.BlockSize(*medium))
                return obex::kRspDatabaseFull;
            if (!storage.MakeFolder(target))
                return obex::kRspInternalError;
            // The loop ends on the new folder, which becomes cwd_ below.
            break;
        }
        return obex::kRspNotFound;
    }
    cwd_ = target;
    return obex::kRspSuccess;
}

// --- Get --------------------------------------------------------------------------------------

std::optional<std::string> Session::UserIdKey() const {
    // At the root the id lives under its own key; inside a medium, under the medium's name;
    // elsewhere there is none.
    if (cwd_.empty())
        return std::string(kRootUserIdKey);
    if (!device_.storage.MediumOf(cwd_))
        return std::nullopt;
    return cwd_[0];
}

std::optional<std::vector<uint8_t>> Session::GetReserved(const std::string& name, uint8_t& code) {
    auto& storage = device_.storage;
    std::vector<uint8_t> out;
    // Not found is the answer for each nullopt except _Cap at the root.
    code = obex::kRspNotFound;
    if (name == kModel) {
        // _Model and _UserId do not depend on cwd_ being a folder; the other names do.
        if (!storage.state().model)
            return std::nullopt;
        return BuildModelRecord(*storage.state().model);
    }
    if (name == kUserId) {
        auto key = UserIdKey();
        if (!key)
            return std::nullopt;
        auto it = storage.state().userIds.find(*key);
        if (it == storage.state().userIds.end())
            return std::nullopt;
        return std::vector<uint8_t>(it->second.begin(), it->second.end());
    }
    if (storage.Kind(cwd_) != EntryKind::kFolder)
        return std::nullopt;
    if (name == kList) {
        auto entries = storage.List(cwd_);
        // The count is 16-bit, so entries past 65535 are left out.
        if (entries.size() > 0xFFFF)
            entries.resize(0xFFFF);
        PutU16(out, static_cast<uint16_t>(entries.size()));
        for (const auto& e : entries) {
            // Each entry's length counts itself (2), the attribute (1) and the name: a folder
            // "SOUND" gives 00 08 10 then the five letters.
            PutU16(out, static_cast<uint16_t>(3 + e.name.size()));
            out.push_back(e.folder ? kAttrFolder : kAttrFile);
            out.insert(out.end(), e.name.begin(), e.name.end());
        }
        return out;
    }
    if (name == kCap) {
        auto medium = storage.MediumOf(cwd_);
        if (!medium) {
            code = obex::kRspForbidden;  // the device root is no memory
            return std::nullopt;
        }
        uint64_t total = storage.Total(*medium), free = storage.Free(*medium);
        // Values above 0xFFFFFFFF are written as 0xFFFFFFFF.
        auto clip = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, ~0u)); };
        PutU32(out, clip(total));
        PutU32(out, clip(free));
        // Beyond 4 GiB the 32-bit pair cannot say it; the 64-bit pair follows and wins.
        if (total > 0xFFFFFFFFull) {
            PutU64(out, total);
            PutU64(out, free);
        }
        return out;
    }
    // The answer is the folder name and title, each ending in zero, from the medium's catalogue
    // record whose folder matches cwd_[2].
    if (name == kCName) {
        auto medium = storage.MediumOf(cwd_);
        if (!medium || !IsContentFolderPath(cwd_))
            return std::nullopt;
        for (const auto& r : storage.ReadCatalogue(*medium)) {
            if (r.folder == cwd_[2]) {
                out.insert(out.end(), r.folder.begin(), r.folder.end());
                out.push_back(0);
                out.insert(out.end(), r.title.begin(), r.title.end());
                out.push_back(0);
                return out;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

uint8_t Session::StartGet(const std::string& name, std::string& note) {
    // Built before the checks and thrown away on any failure, so get_ stays empty then.
    auto g = std::make_unique<GetState>();
    if (IsPutOnlyName(name)) {
        note = "a name the dictionary only takes with Put";
        return obex::kRspBadRequest;
    }
    if (name == kCap || name == kList || name == kCName || name == kUserId || name == kModel) {
        uint8_t code = obex::kRspSuccess;
        auto data = GetReserved(name, code);
        if (!data)
            return code;
        g->data = std::move(*data);
        g->total = g->data.size();
    } else {
        if (!IsValidEntryName(name)) {
            note = "not a plain name";
            return obex::kRspBadRequest;
        }
        DevicePath target = cwd_;
        target.push_back(name);
        if (device_.storage.Kind(target) != EntryKind::kFile)
            return obex::kRspNotFound;
        fs::path host = device_.storage.HostPath(target);
        std::error_code ec;
        // The size is taken before sending; NextGetAnswer fails if the file then yields fewer
        // bytes, and sends no more than this if it grows.
        g->total = fs::file_size(host, ec);
        g->file.open(host, std::ios::binary);
        if (ec || !g->file)
            return obex::kRspInternalError;
        g->fromFile = true;
    }
    note = std::to_string(g->total) + " bytes to send";
    get_ = std::move(g);
    return obex::kRspSuccess;
}

uint8_t Session::NextGetAnswer(std::vector<uint8_t>& answer) {
    auto& g = *get_;
    // The buffer is the peer's largest packet, so no answer exceeds what the PC accepted at
    // Connect.
    answer.assign(peerMax_, 0);
    obex::PacketBuilder b(answer, obex::kRspContinue, peerMax_);
    if (!g.lengthSent) {
        // Objects over 4 GiB go without a Length header.
        if (g.total <= 0xFFFFFFFFull)
            b.AddU32Header(obex::kHdrLength, static_cast<uint32_t>(g.total));
        g.lengthSent = true;
    }
    uint64_t left = g.total - g.sent;
    // The area may be smaller than asked when the packet has less room; n is what it gives, and
    // the rest goes in later packets.
    auto area = b.BeginBytesHeader(static_cast<size_t>(std::min<uint64_t>(left, 0xFFFF)));
    size_t n = area.size();
    if (n > 0) {
        if (g.fromFile) {
            g.file.read(reinterpret_cast<char*>(area.data()), static_cast<std::streamsize>(n));
            if (static_cast<size_t>(g.file.gcount()) != n) {
                get_.reset();
                answer.clear();
                return obex::kRspInternalError;  // the file shrank under us
            }
        } else {
            std::memcpy(area.data(), g.data.data() + g.sent, n);
        }
    }
    g.sent += n;
    // The last answer uses End of Body and success; an object of 0 bytes gets both in its first
    // answer.
    bool last = g.sent == g.total;
    uint8_t id = last ? obex::kHdrEndOfBody : obex::kHdrBody;
    if (n > 0)
        b.EndBytesHeader(id, n);
    else
        b.AddBytesHeader(id, {});  // an empty object still ends with End of Body
    uint8_t code = last ? obex::kRspSuccess : obex::kRspContinue;
    b.SetOpcode(code);
    answer.resize(b.Finish());
    // After the last chunk a nameless Get is a new request and fails for lack of a name.
    if (last)
        get_.reset();
    return code;
}

// --- Put --------------------------------------------------------------------------------------

uint8_t Session::StartPut(const std::string& name, std::optional<uint32_t> length,
                          std::string& note) {
    auto p = std::make_unique<PutState>();
    p->name = name;
    if (IsGetOnlyName(name)) {
        note = "a name the dictionary only answers to Get";
        return obex::kRspBadRequest;
    }
    // Reserved names skip the medium, folder and space checks; their body is checked when the Put
    // ends.
    if (IsReservedPutName(name)) {
        p->reserved = true;
        put_ = std::move(p);
        return obex::kRspSuccess;
    }
    if (!IsValidEntryName(name)) {
        note = "not a plain name";
        return obex::kRspBadRequest;
    }
    auto& storage = device_.storage;
    if (cwd_.empty()) {
        note = "no files in the device root";
        return obex::kRspForbidden;
    }
    auto medium = storage.MediumOf(cwd_);
    if (!medium || storage.Kind(cwd_) != EntryKind::kFolder)
        return obex::kRspNotFound;
    // The audio folder's catalogue is written only through _Lock and _Remove.
    if (IsAudioFolderPath(cwd_) && name == kContentInfoName) {
        note = "the dictionary keeps sound.inf itself";
        return obex::kRspForbidden;
    }
    DevicePath target = cwd_;
    target.push_back(name);
    EntryKind existing = storage.Kind(target);
    if (existing == EntryKind::kFolder || existing == EntryKind::kOther) {
        note = "a folder or special entry of that name exists";
        return obex::kRspForbidden;
    }
    // A replacing Put may use the space of the file it replaces as well as the free space.
    uint64_t old = 0;
    if (existing == EntryKind::kFile) {
        std::error_code ec;
        old = storage.Footprint(*medium, fs::file_size(storage.HostPath(target), ec));
    }
    p->folder = cwd_;
    p->medium = *medium;
    p->allowance = storage.Free(*medium) + old;
    // A declared length is checked up front; without one, the limit is checked as the data
    // arrives.
    if (length && storage.Footprint(*medium, *length) > p->allowance) {
        note = std::to_string(*length) + " bytes do not fit";
        return obex::kRspDatabaseFull;
    }
    // Data goes to a staging file, so an existing file of that name stays whole until FinishPut
    // renames over it.
    p->staging = storage.NewStagingPath();
    p->out.open(p->staging, std::ios::binary | std::ios::trunc);
    if (!p->out) {
        p->staging.clear();
        return obex::kRspInternalError;
    }
    put_ = std::move(p);
    return obex::kRspSuccess;
}

uint8_t Session::AddPutData(std::span<const uint8_t> data, bool sawBody) {
    auto& p = *put_;
    p.sawBody = p.sawBody || sawBody;
    if (data.empty())
        return obex::kRspSuccess;
    if (p.reserved) {
        // Reserved bodies are capped; an oversized one drops the Put.
        if (p.body.size() + data.size() > kMaxReservedBody) {
            put_.reset();
            return obex::kRspBadRequest;
        }
        p.body.insert(p.body.end(), data.begin(), data.end());
        return obex::kRspSuccess;
    }
    p.written += data.size();
    // Checked on every packet against the allowance set at StartPut.
    if (device_.storage.Footprint(p.medium, p.written) > p.allowance) {
        put_.reset();  // nothing of it is kept
        return obex::kRspDatabaseFull;
    }
    p.out.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
    if (!p.out) {
        put_.reset();
        return obex::kRspInternalError;
    }
    return obex::kRspSuccess;
}

uint8_t Session::FinishPut(std::string& note) {
    // put_ is empty however this returns, and the staging file goes with p unless the rename
    // succeeded.
    std::unique_ptr<PutState> p = std::move(put_);
    // A Put without any body header is refused instead of deleting the entry.
    if (!p->sawBody) {
        note = "no body: the dictionary removes entries with _Remove";
        return obex::kRspBadRequest;
    }
    if (p->reserved)
        return RunReserved(p->name, p->body, note);
    auto& storage = device_.storage;
    // Closing flushes, so a write error that shows only then still fails the Put.
    p->out.close();
    if (!p->out)
        return obex::kRspInternalError;
    // The card may have been pulled, or the folder removed, while the data came in.
    if (storage.Kind(p->folder) != EntryKind::kFolder)
        return obex::kRspNotFound;
    DevicePath target = p->folder;
    target.push_back(p->name);
    EntryKind existing = storage.Kind(target);
    if (existing == EntryKind::kFolder || existing == EntryKind::kOther)
        return obex::kRspForbidden;
    std::error_code ec;
    // The rename replaces a file already stored under that name.
    fs::rename(p->staging, storage.HostPath(target), ec);
    if (ec)
        return obex::kRspInternalError;
    // Keeps the PutState destructor from deleting the file just moved into place.
    p->staging.clear();
    note = std::to_string(p->written) + " bytes stored";
    return obex::kRspSuccess;
}

// --- reserved Puts ----------------------------------------------------------------------------

uint8_t Session::RunReserved(const std::string& name, const std::vector<uint8_t>& body,
                             std::string& note) {
    if (name == kUnlock)
        return PutUnlock(body);
    if (name == kCName)
        return PutCName(body);
    if (name == kLock)
        return PutLock(body, note);
    if (name == kRemove)
        return PutRemove(body, note);
    if (name == kSdFormat)
        return PutSdFormat(body);
    if (name == kUserId)
        return PutUserId(body);
    return obex::kRspBadRequest;
}

uint8_t Session::PutUnlock(const std::vector<uint8_t>& body) {
    if (body.size() != 1)
        return obex::kRspBadRequest;
    // An unnamed content at cwd_; a later _Lock of it writes no record.
    content_ = Content{cwd_, false, {}, {}};
    return obex::kRspSuccess;
}

uint8_t Session::PutCName(const std::vector<uint8_t>& body) {
    // id, zero, title, zero: exactly that.
    if (body.size() < 2 || body.size() > kMaxCNameBody || body.back() != 0)
        return obex::kRspBadRequest;
    // With the last byte zero, "T01\0Title\0" splits into id "T01" and title "Title"; any third
    // zero is refused below.
    auto firstZero = std::find(body.begin(), body.end(), uint8_t{0});
    auto secondZero = std::find(firstZero + 1, body.end(), uint8_t{0});
    if (secondZero + 1 != body.end())
        return obex::kRspBadRequest;
    std::string id(body.begin(), firstZero);
    std::string title(firstZero + 1, secondZero);
    if (id.empty() || id.size() > kMaxContentId)
        return obex::kRspBadRequest;
    if (!IsContentFolderPath(cwd_) || !device_.storage.MediumOf(cwd_) ||
        device_.storage.Kind(cwd_) != EntryKind::kFolder) {
        return obex::kRspForbidden;  // a content lives in a folder of an audio folder
    }
    // Both the folder name and the id must form storable records with the title.
    if (!IsStorableRecord({cwd_[2], title}) || !IsStorableRecord({id, title}))
        return obex::kRspBadRequest;
    content_ = Content{cwd_, true, id, title};
    return obex::kRspSuccess;
}

bool Session::WriteCatalogueChecked(Medium m, const std::vector<ContentRecord>& records,
                                    uint8_t& code) {
    auto& storage = device_.storage;
    std::error_code ec;
    DevicePath info{MediumName(m), std::string(kSoundFolderName), std::string(kContentInfoName)};
    uint64_t oldSize = 0;
    if (storage.Kind(info) == EntryKind::kFile)
        oldSize = fs::file_size(storage.HostPath(info), ec);
    // Only growth needs free space: a catalogue that stays within its old blocks or shrinks is
    // always written.
    uint64_t oldBlocks = storage.Footprint(m, oldSize);
    uint64_t newBlocks = storage.Footprint(m, records.size() * kRecordSize);
    if (newBlocks > oldBlocks && newBlocks - oldBlocks > storage.Free(m)) {
        code = obex::kRspDatabaseFull;
        return false;
    }
    if (!storage.WriteCatalogue(m, records)) {
        code = obex::kRspInternalError;
        return false;
    }
    return true;
}

uint8_t Session::PutLock(const std::vector<uint8_t>& body, std::string& note) {
    if (body.size() != 1)
        return obex::kRspBadRequest;
    // A _Lock with no open content still succeeds.
    if (!content_) {
        note = "no content open";
        return obex::kRspSuccess;
    }
    // The content is closed whatever follows.
    Content c = std::move(*content_);
    content_.reset();
    auto& storage = device_.storage;
    auto medium = storage.MediumOf(c.folder);
    if (!medium || !IsContentFolderPath(c.folder) || storage.Kind(c.folder) != EntryKind::kFolder) {
        // A folder the PC removed itself closes quietly (that is how a title is deleted); a
        // card pulled meanwhile cannot take the record, and the PC must not take the title
        // for sent.
        if (!medium && body[0] == 0) {
            note = "the medium is gone";
            return obex::kRspNotFound;
        }
        note = "content folder gone";
        return obex::kRspSuccess;
    }
    auto records = storage.ReadCatalogue(*medium);
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const ContentRecord& r) { return r.folder == c.folder[2]; });
    // A nonzero byte cancels: the folder is removed only when no record names it.
    if (body[0] != 0) {
        if (it == records.end()) {
            storage.Remove(c.folder);
            note = "cancelled, " + Printable(c.folder[2]) + " removed";
        } else {
            note = "cancelled, " + Printable(c.folder[2]) + " kept: it has a record";
        }
        return obex::kRspSuccess;
    }
    if (!c.named) {
        note = "content had no name";
        return obex::kRspSuccess;
    }
    // The record is keyed by the folder name, not the id given in _CName.
    if (it != records.end()) {
        it->title = c.title;
        note = "record of " + Printable(c.folder[2]) + " replaced";
    } else {
        records.push_back({c.folder[2], c.title});
        note = "record of " + Printable(c.folder[2]) + " added";
    }
    uint8_t code = obex::kRspSuccess;
    // code stays success unless the catalogue write is refused.
    WriteCatalogueChecked(*medium, records, code);
    return code;
}

uint8_t Session::PutRemove(const std::vector<uint8_t>& body, std::string& note) {
    // The body is the entry name and one ending zero.
    if (body.size() < 2 || body.back() != 0)
        return obex::kRspBadRequest;
    std::string name(body.begin(), body.end() - 1);
    if (!IsValidEntryName(name) || name.find('\0') != std::string::npos)
        return obex::kRspBadRequest;
    auto& storage = device_.storage;
    // The medium entries at the root, a medium's audio folder and its catalogue file cannot be
    // removed.
    if (cwd_.empty() || (cwd_.size() == 1 && name == kSoundFolderName) ||
        (IsAudioFolderPath(cwd_) && name == kContentInfoName)) {
        note = "the dictionary keeps this entry";
        return obex::kRspForbidden;
    }
    DevicePath target = cwd_;
    target.push_back(name);
    EntryKind kind = storage.Kind(target);
    // Entries that are neither file nor folder are reported as missing.
    if (kind == EntryKind::kMissing || kind == EntryKind::kOther)
        return obex::kRspNotFound;
    if (!storage.Remove(target))
        return obex::kRspInternalError;
    note = Printable(name) + " removed";
    // Removing a content folder also drops its catalogue record.
    if (IsAudioFolderPath(cwd_)) {
        auto medium = storage.MediumOf(cwd_);
        auto records = storage.ReadCatalogue(*medium);
        auto end = std::remove_if(records.begin(), records.end(),
                                  [&](const ContentRecord& r) { return r.folder == name; });
        if (end != records.end()) {
            records.erase(end, records.end());
            uint8_t code = obex::kRspSuccess;
            if (!WriteCatalogueChecked(*medium, records, code))
                return code;
            note += " with its record";
        }
    }
    return obex::kRspSuccess;
}

uint8_t Session::PutSdFormat(const std::vector<uint8_t>& body) {
    if (body.size() != 1)
        return obex::kRspBadRequest;
    auto& storage = device_.storage;
    // Formatting with no card inserted answers not found.
    if (!storage.state().cardInserted)
        return obex::kRspNotFound;
    if (!storage.FormatCard())
        return obex::kRspInternalError;
    // The card's user id is stored under the card root name, the key UserIdKey gives inside the
    // card.
    storage.Update([](DeviceState& s) { s.userIds.erase(std::string(kCardRootName)); });
    // A content open on the card is closed, since its folder is gone.
    if (content_ && !content_->folder.empty() && content_->folder[0] == kCardRootName)
        content_.reset();
    return obex::kRspSuccess;
}

uint8_t Session::PutUserId(const std::vector<uint8_t>& body) {
    // The id must be exactly kUserIdSize bytes; it is stored under the same key a Get of _UserId
    // reads.
    if (body.size() != kUserIdSize)
        return obex::kRspBadRequest;
    auto key = UserIdKey();
    if (!key)
        return obex::kRspNotFound;
    std::string id(body.begin(), body.end());
    if (!device_.storage.Update([&](DeviceState& s) { s.userIds[*key] = id; }))
        return obex::kRspInternalError;
    return obex::kRspSuccess;
}

}  // namespace devsim
