// Link behaviour and faults of the emulated dictionary. They are set by command-line options
// at start and changed while it runs through the control socket (sonabrix-devsim ctl); none
// of them is remembered across restarts.
#ifndef DEVSIM_FAULTS_H
#define DEVSIM_FAULTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// The kinds of request the dictionary answers; kAny matches every one of them.
enum class OpKind : uint8_t { kConnect, kDisconnect, kSetPath, kGet, kPut, kAbort, kAny };

const char* OpName(OpKind op);

// What the dictionary announces in its Connect answer. Taken at each Connect, so a change
// reaches the next connection. Values outside what the PC accepts (a maximum below 255, a
// chunk outside 255..0x4000) are allowed on purpose: they play a dictionary the PC refuses.
struct LinkSettings {
    uint16_t maxPacket = 0x1000;
    std::optional<uint16_t> chunk = 0x4000;
};

// A request selector: OP[:NAME]. OP is connect, disconnect, setpath, get, put, abort or any.
// NAME, when given, must equal the request's Name text or its last '\\'-separated part (so
// "setpath:CD001" matches a SetPath to "\\_INTERNAL_00\\SOUND\\CD001"). A Put or Get is
// matched on its first packet, the one that carries the name.
struct FaultRule {
    OpKind op = OpKind::kAny;
    std::optional<std::string> name;
    bool once = false;  // the rule is dropped after it has fired once
    bool operator==(const FaultRule&) const = default;
};

std::optional<FaultRule> ParseFaultRule(std::string_view text, bool once,
                                        std::string* why = nullptr);
std::string FormatFaultRule(const FaultRule& rule);
bool RuleMatches(const FaultRule& rule, OpKind op, const std::optional<std::string>& name);

enum class Verdict { kNormal, kNg, kSilence };

// A fault placed on one packet: the Nth packet the emulator receives (counted from 1 over every
// connection since the fault was set, continuation packets included).
enum class PacketFaultKind : uint8_t {
    kDrop,     // the link is cut when the packet arrives
    kNg,       // the packet is answered with an error; a transfer in progress is dropped
    kSilence,  // the packet is taken and never answered
    kCard,     // the memory card is pulled as the packet arrives
    kKill,     // the emulator dies at once (SIGKILL), as on a power loss
};

struct PacketFault {
    uint32_t packet = 0;
    PacketFaultKind kind = PacketFaultKind::kDrop;
    bool operator==(const PacketFault&) const = default;
};

// "N:KIND", KIND one of drop, ng, silence, card, kill.
std::optional<PacketFault> ParsePacketFault(std::string_view text, std::string* why = nullptr);
std::string FormatPacketFault(const PacketFault& fault);

struct Faults {
    uint32_t latencyMs = 0;          // added before every answer
    uint64_t bandwidth = 0;          // bytes per second both ways; 0 = unlimited
    std::vector<FaultRule> ng;       // answered with an error
    std::vector<FaultRule> silence;  // taken and never answered
    uint32_t dropAfter = 0;          // the link is cut when packet N of a connection arrives
    uint32_t cardRemovedAfter = 0;   // the card is pulled after N more requests
    uint32_t requestsCounted = 0;    // requests since cardRemovedAfter was set
    std::optional<PacketFault> faultAt;  // fires once, then is dropped
    uint32_t packetsCounted = 0;         // packets since faultAt was set

    // Counts one received packet; the packet fault when this packet is the one it names.
    std::optional<PacketFaultKind> TakePacketFault();

    // The verdict for one request (silence is checked before NG). A matching once-rule is
    // used up.
    Verdict Judge(OpKind op, const std::optional<std::string>& name);
    void Clear() { *this = Faults{}; }
};

}  // namespace devsim

#endif  // DEVSIM_FAULTS_H
