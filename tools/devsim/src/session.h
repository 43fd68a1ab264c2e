// One OBEX connection of the dictionary's PC-link mode: takes the PC's request packets one at
// a time and gives the answer for each (or none, when a fault says so). No I/O of its own
// besides the storage; the server frames packets and applies the link's timing.
//
// What the dictionary does, as played here:
// - Connect must carry version 0xF0 (the dictionary's proprietary Connect; anything else is
//   refused with Bad Request). The answer gives version 0xF0, flags 0x40, the maximum packet
//   length and, unless switched off, the chunk size for Puts. Other requests before a Connect
//   are refused (Forbidden). Answers never exceed the maximum packet length that the PC's
//   Connect announced.
// - SetPath: an empty name or "\\" is the root; a name starting with '\\' is a full path, any
//   other is relative to the current folder; flag 0x01 backs up one level first. A missing
//   last folder is created when flag 0x02 is clear (inside a medium only, one block of space
//   needed); any other missing folder is Not Found.
// - Get: the reserved names "_Cap", "_List", "_CName", "_UserId", "_Model" of the current
//   folder, else a file of the current folder. Long answers go out as Continue answers, each
//   holding a Body, the first also the Length; the last answer is Success with End of Body.
// - Put: the reserved names "_Unlock", "_CName", "_Lock", "_Remove", "_SdFormat", "_UserId"
//   with their bodies, else a file into the current folder (a medium's folder, never the
//   device root, never "sound.inf" of an audio folder, which the dictionary keeps itself). A
//   file is received into a staging area and moved into place when its last packet arrived; a
//   file that does not fit (by its Length header or as its data arrive) is refused with
//   Database Full and nothing of it is kept. A Put without any body (an OBEX delete) is
//   refused: the dictionary removes entries with "_Remove".
// - Contents: "_Unlock" opens a content on the current folder and "_CName" names it (id and
//   title; the folder must lie directly in a medium's "SOUND" folder). "_Lock" 0 then adds
//   the content's record to that medium's "sound.inf", or replaces the title when the folder
//   already has one; the record's folder field is the folder's own name. "_Lock" 1
//   (cancelled) leaves "sound.inf" as it was and removes the content folder unless a record
//   still names it (then the title it names stays). A "_Lock" with no content open, or whose
//   folder is gone (the PC removed it while the content was open, as when deleting a title),
//   changes nothing and is answered Success.
// - "_Remove" removes a file or folder of the current folder; in an audio folder also the
//   folder's record. The media, their "SOUND" folders and "sound.inf" cannot be removed.
// - "_SdFormat" empties the card (wherever the current folder is); Not Found without a card.
// - "_UserId" stores the 17-byte id for the medium of the current folder (or the root), and
//   a Get of "_UserId" returns it (Not Found until one was stored).
// - Abort drops a Put or Get in progress (a partial Put leaves nothing) and is answered
//   Success, also when nothing was in progress. Disconnect is answered Success.
// - Names and paths that IsValidEntryName/ParseFolderPath refuse get Bad Request.
#ifndef DEVSIM_SESSION_H
#define DEVSIM_SESSION_H

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faults.h"
#include "obex/packet.h"
#include "storage.h"

namespace devsim {

// The dictionary itself, shared by its successive connections.
struct Device {
    Storage& storage;
    LinkSettings link;
    Faults faults;
    std::function<void(const std::string&)> log;  // one line per request; empty when quiet

    // Counts one new request towards the card-removal fault.
    void CountRequest();
    // Pulls the card when the count is reached. Called once a request has been answered in
    // full, so the request that reaches the count still completes with the card in.
    void PullCardIfDue();

    bool cardPullDue = false;
};

struct Action {
    bool silent = false;          // no answer at all
    std::vector<uint8_t> answer;  // the answer packet unless silent
};

class Session {
  public:
    Session(Device& device, int connectionId);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Handles one whole request packet (as long as its length field says).
    Action Handle(std::span<const uint8_t> packet);

    // A fault placed on a packet: what is in progress is dropped and the packet is answered
    // with an error.
    Action FailPacket();
    // The card was pulled while this session runs: a file being put onto it is lost.
    void CardPulled();

    const DevicePath& currentFolder() const { return cwd_; }
    bool connected() const { return connected_; }
    // The PC said Disconnect (and its answer was given).
    bool Ended() const { return ended_; }

  private:
    struct PutState;
    struct GetState;
    struct Content {
        DevicePath folder;
        bool named = false;
        std::string id;
        std::string title;
    };

    struct Request;

    // The steps of Handle, in their order.
    Request Classify(const obex::PacketSummary& summary) const;
    bool AnswerFault(const Request& request, Action& action);
    uint8_t Answer(std::span<const uint8_t> packet, const Request& request,
                   std::vector<uint8_t>& answer, std::string& note);
    uint8_t AnswerTransfer(const Request& request, std::vector<uint8_t>& answer, std::string& note);
    void Finish(const Request& request, uint8_t code, const std::string& note, Action& action);

    uint8_t HandleConnect(std::span<const uint8_t> packet, std::vector<uint8_t>& answer);
    uint8_t HandleSetPath(uint8_t flags, const std::optional<std::string>& name, bool hasName);
    uint8_t StartGet(const std::string& name, std::string& note);
    uint8_t NextGetAnswer(std::vector<uint8_t>& answer);
    uint8_t StartPut(const std::string& name, std::optional<uint32_t> length, std::string& note);
    uint8_t AddPutData(std::span<const uint8_t> data, bool sawBody);
    uint8_t FinishPut(std::string& note);
    uint8_t RunReserved(const std::string& name, const std::vector<uint8_t>& body,
                        std::string& note);
    uint8_t PutUnlock(const std::vector<uint8_t>& body);
    uint8_t PutCName(const std::vector<uint8_t>& body);
    uint8_t PutLock(const std::vector<uint8_t>& body, std::string& note);
    uint8_t PutRemove(const std::vector<uint8_t>& body, std::string& note);
    uint8_t PutSdFormat(const std::vector<uint8_t>& body);
    uint8_t PutUserId(const std::vector<uint8_t>& body);
    std::optional<std::vector<uint8_t>> GetReserved(const std::string& name, uint8_t& code);
    std::optional<std::string> UserIdKey() const;
    bool WriteCatalogueChecked(Medium m, const std::vector<ContentRecord>& records, uint8_t& code);
    void DropTransfers();
    void Log(const std::string& text) const;

    Device& device_;
    int id_;
    bool connected_ = false;
    bool ended_ = false;
    uint16_t peerMax_ = 255;
    DevicePath cwd_;
    std::unique_ptr<PutState> put_;
    std::unique_ptr<GetState> get_;
    std::optional<Content> content_;
};

// Text of an answer code for logs ("A0 success").
std::string AnswerText(uint8_t code);

}  // namespace devsim

#endif  // DEVSIM_SESSION_H
