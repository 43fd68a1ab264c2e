/*
 * Turns the sonabrix-devsim argument list into a CommandLine. ParseCommandLine picks the command
 * from the first word, then ParseOptions looks each option up in kOptions, checks that the command
 * allows it, takes its value either after '=' or from the next argument, and hands it to
 * ApplyOption, which validates it and records it in the CommandLine or its Changes.
 * ParseControlArgs reuses the same walk but admits only the runtime options, so `ctl` and the
 * running emulator share one option set. The Changes methods later copy only the fields an option
 * actually set onto the device state, the link settings and the faults.
 */
#include "options.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>

namespace devsim {

namespace fs = std::filesystem;

namespace {

// HelpText returns this text. The prose does not drive parsing: the accepted names and whether
// they take a value come from kOptions, and their effect comes from ApplyOption. A new option
// needs an entry in all three.
const char kHelp[] =
    R"(Usage: sonabrix-devsim [OPTIONS]                 play the dictionary on an endpoint
       sonabrix-devsim ls [--root DIR]           print both media's catalogues and free space
       sonabrix-devsim ctl [--root DIR] [RUNTIME OPTIONS]
                                                 change a running emulator, then print its
                                                 settings (only print them without options)
       sonabrix-devsim seed-sample [--root DIR]  put the sample catalogue into empty media
       sonabrix-devsim --help

The dictionary emulator: an OBEX server of the dictionary's PC-link mode with its storage,
reserved names, capacities, card and faults. It serves one PC at a time (a second one is
turned away) and waits for the next when the PC goes away. SIGINT or SIGTERM stop it.

Where:
  --endpoint unix:PATH|tcp:127.0.0.1:PORT
                    where to listen; default $SONABRIX_DEVICE, else the product's configured
                    endpoint, else unix:$XDG_RUNTIME_DIR/sonabrix/dictionary.sock. A socket
                    file left by an emulator that is gone is replaced.
  --root DIR        storage folder; default $XDG_DATA_HOME/sonabrix/devsim. Made on first
                    start with empty media: DIR/_INTERNAL_00/SOUND and DIR/_SD_00/SOUND.
  --seed-sample     put the sample catalogue into the media that hold no titles
  -v, --verbose     log every request and its answer to stderr

The dictionary (remembered in DIR/devsim-state across restarts, until changed again):
  --no-card, --card          the memory card out / in (default in)
  --capacity-internal BYTES  total of the internal memory (default 64M)
  --capacity-card BYTES      total of the card (default 2G); BYTES may end in K, M or G
  --model RECORD             the "_Model" record: MODEL,FLAG,SECOND[,EXT[,IEXP:CEXP[,TYPE]]]
                             (default MV820,ON,0102,MV820,12:15,SW); the exponents give the
                             allocation blocks capacity is counted in (12: 4096 bytes)
  --no-model                 answer "_Model" with an error, as a dictionary without one

The link (announced in the Connect answer, so a change reaches the next Connect):
  --max-packet N    maximum packet length (default 4096)
  --chunk N         chunk size for Puts (default 16384)
  --no-chunk        no chunk size (the 7-byte Connect answer)

Faults (not remembered; changed at run time with ctl):
  --latency MS               hold every answer back MS milliseconds (above the PC's answer
                             time-out, 1 s by default, the PC sends its packet again)
  --bandwidth BYTES          limit the link to BYTES per second: each answer is held back
                             for its own and its request's size at that rate
  --ng RULE, --ng-once RULE  answer requests matching RULE with an error (always / once)
  --silence RULE, --silence-once RULE
                             take requests matching RULE and never answer them
  --drop-after N             cut the connection when its Nth packet arrives (once)
  --card-removed-after N     pull the card after N more requests (once; remembered)
  --fault-at N:KIND          one fault on the Nth packet received from now on, over every
                             connection and counting each packet of a Put or Get: drop (cut
                             the link), ng (answer it with an error), silence (never answer
                             it), card (pull the card as it arrives) or kill (the emulator
                             dies at once, as on a power loss; restart it on the same root)
  --clear-faults             (ctl) drop every fault before applying the other options
RULE is OP[:NAME]. OP: connect, disconnect, setpath, get, put, abort or any. NAME must equal
the request's name or the last part of a SetPath path: put:_Lock, get:_Model, setpath:CD001,
put:trc00001.mv2. A Put or Get is matched on its first packet; a request counts once however
many packets it takes.

Control: the running emulator listens on DIR/control.sock. `sonabrix-devsim ctl --root DIR`
passes it the fault options, the dictionary options and the link options above and prints
the settings in force.

How the emulated dictionary behaves where the protocol leaves it open:
  - "_Unlock" opens a content on the current folder, "_CName" names it; "_Lock" 0 adds its
    record to sound.inf or replaces the title of the folder's record (an error when its card
    was pulled meanwhile); "_Lock" 1 keeps
    sound.inf and removes the content folder unless a record names it. The record's folder
    field is the content folder's own name.
  - "_Remove" in an audio folder removes the folder and its record; the media, their SOUND
    folders and sound.inf cannot be removed, and sound.inf cannot be written by a Put.
  - Capacity: every file takes its size rounded up to the medium's block, every folder one
    block. A Put that does not fit is refused and nothing of it is kept.
  - SetPath with creation makes the last folder of the path only, inside a medium.
  - "_UserId" is kept per medium (and for the root); Get "_UserId" fails until one is stored.
  - Names are case-sensitive; "..", absolute names and names with '\' or '/' are refused.

Point the product at the emulator with SONABRIX_DEVICE set to the same endpoint text.
)";

// The options every command takes, with how many values.
struct OptionSpec {
    // Matched exactly against the argument, dashes included, after any "=value" has been split
    // off.
    const char* name;
    // True: ParseOptions takes the value from "--name=value" or from the next argument. False: an
    // inline "=value" is refused.
    bool takesValue;
    // Runtime options are the only ones ParseControlArgs admits; with --root added, they are also
    // what the `ctl` command admits.
    bool runtime;  // accepted by ctl
};

// Searched linearly by ParseOptions, and each name appears once. An argument that is not listed
// here is rejected as unknown before ApplyOption sees it.
constexpr OptionSpec kOptions[] = {
    {"--endpoint", true, false},
    {"--root", true, false},
    {"--seed-sample", false, false},
    {"-v", false, false},
    {"--verbose", false, false},
    {"--card", false, true},
    {"--no-card", false, true},
    {"--capacity-internal", true, true},
    {"--capacity-card", true, true},
    {"--model", true, true},
    {"--no-model", false, true},
    {"--max-packet", true, true},
    {"--chunk", true, true},
    {"--no-chunk", false, true},
    {"--latency", true, true},
    {"--bandwidth", true, true},
    {"--ng", true, true},
    {"--ng-once", true, true},
    {"--silence", true, true},
    {"--silence-once", true, true},
    {"--drop-after", true, true},
    {"--card-removed-after", true, true},
    {"--fault-at", true, true},
    {"--clear-faults", false, true},
};

// Takes the whole text as a decimal T. A sign, a space, trailing bytes or a value out of T's range
// all give nullopt, e.g. "4096 " or "-1" for uint32_t.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T v{};
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || p != text.data() + text.size())
        return std::nullopt;
    return v;
}

// Applies one option to `line`; false with a reason when its value is bad.
bool ApplyOption(const std::string& name, const std::string& value, CommandLine& line,
                 std::string* why) {
    Changes& c = line.changes;
    // Prefixes the option name to the reason, e.g. "--chunk: expected 0..65535". `why` may be
    // null, in which case only false is returned.
    auto bad = [&](const std::string& reason) {
        if (why)
            *why = name + ": " + reason;
        return false;
    };
    if (name == "--endpoint") {
        line.endpoint = value;
    } else if (name == "--root") {
        // Only emptiness is checked here; a value reaches this as "--root=" or as an empty next
        // argument.
        if (value.empty())
            return bad("empty folder");
        line.root = value;
    } else if (name == "--seed-sample") {
        line.seedSample = true;
    } else if (name == "-v" || name == "--verbose") {
        line.verbose = true;
    } else if (name == "--card" || name == "--no-card") {
        // Each of --card and --no-card overwrites the other, so the last one on the line wins.
        c.card = name == "--card";
    } else if (name == "--capacity-internal" || name == "--capacity-card") {
        auto v = ParseSize(value);
        // A zero capacity is refused here, unlike --bandwidth, where 0 means unlimited.
        if (!v || *v == 0)
            return bad("expected a size in bytes, optionally with K, M or G");
        (name == "--capacity-internal" ? c.capacityInternal : c.capacityCard) = *v;
    } else if (name == "--model") {
        std::string reason;
        auto spec = ParseModelSpec(value, &reason);
        if (!spec)
            return bad(reason);
        // Both layers of the optional are engaged: the model is set to this spec.
        c.model = spec;
    } else if (name == "--no-model") {
        // Outer engaged, inner empty: "answer _Model with an error". This differs from an empty
        // outer optional, which leaves the model unchanged.
        c.model = std::optional<ModelSpec>{};
    } else if (name == "--max-packet" || name == "--chunk") {
        auto v = ParseNumber<uint32_t>(value);
        // Parsed as 32-bit and then range-checked, so "70000" gets the 0..65535 message rather
        // than a parse failure. 0 is accepted.
        if (!v || *v > 0xFFFF)
            return bad("expected 0..65535");
        if (name == "--max-packet")
            c.maxPacket = static_cast<uint16_t>(*v);
        else
            c.chunk = std::optional<uint16_t>(static_cast<uint16_t>(*v));
    } else if (name == "--no-chunk") {
        // Same two-layer scheme as --no-model: chunk is set, to "none".
        c.chunk = std::optional<uint16_t>{};
    } else if (name == "--latency" || name == "--drop-after" || name == "--card-removed-after") {
        // All three accept 0 and any value up to 4294967295.
        auto v = ParseNumber<uint32_t>(value);
        if (!v)
            return bad("expected a whole number");
        if (name == "--latency")
            c.latencyMs = *v;
        else if (name == "--drop-after")
            c.dropAfter = *v;
        else
            c.cardRemovedAfter = *v;
    } else if (name == "--bandwidth") {
        auto v = ParseSize(value);
        if (!v)
            return bad("expected bytes per second, optionally with K, M or G (0: unlimited)");
        // 0 is stored as is; ProcessPackets skips the bandwidth delay when it is 0.
        c.bandwidth = *v;
    } else if (name == "--ng" || name == "--ng-once" || name == "--silence" ||
               name == "--silence-once") {
        std::string reason;
        // The "-once" suffix decides the `once` flag passed into the rule, for both --ng-once and
        // --silence-once.
        bool once = name.ends_with("-once");
        auto rule = ParseFaultRule(value, once, &reason);
        if (!rule)
            return bad(reason);
        (name.starts_with("--ng") ? c.ng : c.silence).push_back(*rule);
    } else if (name == "--fault-at") {
        std::string reason;
        auto f = ParsePacketFault(value, &reason);
        if (!f)
            return bad(reason);
        // Only the last --fault-at on a line is kept.
        c.faultAt = *f;
    } else if (name == "--clear-faults") {
        // ApplyFaults clears first, whatever the option's position on the line, so "--ng get
        // --clear-faults" still keeps the new ng rule.
        c.clearFaults = true;
    }
    // Names reaching here come only from kOptions, and every one of them has a branch above.
    return true;
}

// Walks the options; `allowed` decides which names the command takes.
bool ParseOptions(const std::vector<std::string>& args, size_t from, CommandLine& line,
                  const std::function<bool(const OptionSpec&)>& allowed, std::string* why) {
    // Options are applied in order into one CommandLine. On the first error the whole line is
    // abandoned by the caller.
    for (size_t i = from; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        // Only "--" options can carry an inline value; "-v=1" stays whole and is then unknown.
        if (arg.starts_with("--")) {
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                // The value may be empty, e.g. "--root=", and is then judged by ApplyOption.
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        const OptionSpec* spec = nullptr;
        for (const auto& o : kOptions)
            if (arg == o.name)
                spec = &o;
        // The same message covers an unknown name and one this command does not take (e.g. "ls
        // --card"). It quotes the argument as typed, value included.
        if (!spec || !allowed(*spec)) {
            if (why)
                *why = "unknown or misplaced option \"" + args[i] + "\" (see --help)";
            return false;
        }
        // The next argument is taken verbatim even when it starts with '-': "--root --card" sets
        // the root to "--card".
        if (spec->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                if (why)
                    *why = arg + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (!spec->takesValue && inlineValue) {
            if (why)
                *why = arg + " takes no value";
            return false;
        }
        if (!ApplyOption(arg, value, line, why))
            return false;
    }
    return true;
}

}  // namespace

// Counts only the fields the emulator remembers in its state. Callers skip the storage update when
// just link or fault options were given.
bool Changes::HasStateChanges() const {
    return card || capacityInternal || capacityCard || model;
}

// Copies only the fields that were set. For the model the inner optional is copied, so an empty
// one removes the model record.
void Changes::ApplyState(DeviceState& s) const {
    if (card)
        s.cardInserted = *card;
    if (capacityInternal)
        s.capacityInternal = *capacityInternal;
    if (capacityCard)
        s.capacityCard = *capacityCard;
    if (model)
        s.model = *model;
}

// chunk assigns its inner optional, so --no-chunk sets "no chunk size" rather than leaving it
// unchanged.
void Changes::ApplyLink(LinkSettings& link) const {
    if (maxPacket)
        link.maxPacket = *maxPacket;
    if (chunk)
        link.chunk = *chunk;
}

// The `if`s test whether an option was given, not its value, so "--latency 0" or "--drop-after 0"
// resets the fault to off.
void Changes::ApplyFaults(Faults& f) const {
    if (clearFaults)
        f.Clear();
    if (latencyMs)
        f.latencyMs = *latencyMs;
    if (bandwidth)
        f.bandwidth = *bandwidth;
    // Rules are appended to those already in force; only --clear-faults removes earlier ones.
    f.ng.insert(f.ng.end(), ng.begin(), ng.end());
    f.silence.insert(f.silence.end(), silence.begin(), silence.end());
    if (dropAfter)
        f.dropAfter = *dropAfter;
    // Setting the card-pull count restarts its request counter, so N counts from this change.
    if (cardRemovedAfter) {
        f.cardRemovedAfter = *cardRemovedAfter;
        f.requestsCounted = 0;
    }
    // Likewise for the packet fault: "--fault-at 3:drop" hits the third packet received after it
    // is applied.
    if (faultAt) {
        f.faultAt = *faultAt;
        f.packetsCounted = 0;
    }
}

// Example: "64M" sets mult to 1<<20, leaves "64", and gives 67108864. A suffix alone ("K") leaves
// empty text, which ParseNumber refuses. Lower-case suffixes are accepted.
std::optional<uint64_t> ParseSize(std::string_view text) {
    uint64_t mult = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                mult = 1ull << 10;
                break;
            case 'M':
            case 'm':
                mult = 1ull << 20;
                break;
            case 'G':
            case 'g':
                mult = 1ull << 30;
                break;
        }
        // The last byte is dropped only when it was a recognised suffix; "64X" keeps its X and
        // fails to parse.
        if (mult != 1)
            text.remove_suffix(1);
    }
    auto v = ParseNumber<uint64_t>(text);
    // Refuses a number whose product would overflow 64 bits rather than wrapping.
    if (!v || *v > std::numeric_limits<uint64_t>::max() / mult)
        return std::nullopt;
    return *v * mult;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* why) {
    CommandLine line;
    size_t from = 0;
    // The first word picks the command. A first argument starting with '-' keeps kServe and
    // options are read from position 0. No arguments at all also means serve.
    if (!args.empty()) {
        const std::string& first = args[0];
        // Help returns at once; nothing after it is checked.
        if (first == "--help" || first == "-h" || first == "help") {
            line.command = Command::kHelp;
            return line;
        }
        if (first == "ls") {
            line.command = Command::kList;
            from = 1;
        } else if (first == "ctl") {
            line.command = Command::kControl;
            from = 1;
        } else if (first == "seed-sample") {
            line.command = Command::kSeedSample;
            from = 1;
        } else if (!first.starts_with("-")) {
            if (why)
                *why = "unknown command \"" + first + "\" (see --help)";
            return std::nullopt;
        }
    }
    // Help found anywhere wins before the options are validated: "ctl --bogus --help" prints help,
    // not an error.
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            line.command = Command::kHelp;
            return line;
        }
    }
    Command cmd = line.command;
    // serve takes every option, ls and seed-sample only --root, and ctl takes --root plus the
    // runtime ones. kHelp never gets here, because it returned above.
    auto allowed = [cmd](const OptionSpec& o) {
        std::string_view n = o.name;
        switch (cmd) {
            case Command::kServe:
                return true;
            case Command::kList:
            case Command::kSeedSample:
                return n == "--root";
            case Command::kControl:
                return n == "--root" || o.runtime;
            case Command::kHelp:
                return false;
        }
        return false;
    };
    if (!ParseOptions(args, from, line, allowed, why))
        return std::nullopt;
    return line;
}

// Only runtime options are admitted, so --root, --endpoint and --verbose are refused here. The
// rest of the CommandLine is discarded.
std::optional<Changes> ParseControlArgs(const std::vector<std::string>& args, std::string* why) {
    CommandLine line;
    if (!ParseOptions(
            args, 0, line, [](const OptionSpec& o) { return o.runtime; }, why))
        return std::nullopt;
    return line.changes;
}

// An empty variable counts as unset. Without HOME the path becomes
// /tmp/.local/share/sonabrix/devsim.
fs::path DefaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
    }
    return base / "sonabrix" / "devsim";
}

// Points at a static array, valid for the whole program run.
const char* HelpText() {
    return kHelp;
}

}  // namespace devsim
