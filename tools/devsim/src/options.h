// The command line of sonabrix-devsim and the settings a running emulator takes through its
// control socket (the same option texts).
#ifndef DEVSIM_OPTIONS_H
#define DEVSIM_OPTIONS_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "model_record.h"
#include "storage.h"

namespace devsim {

// Changes asked for by options. Device state (card, capacities, model) is remembered by the
// emulator; link settings take effect at the next Connect; faults at once.
struct Changes {
    std::optional<bool> card;
    std::optional<uint64_t> capacityInternal;
    std::optional<uint64_t> capacityCard;
    std::optional<std::optional<ModelSpec>> model;  // inner nullopt: no model record

    std::optional<uint16_t> maxPacket;
    std::optional<std::optional<uint16_t>> chunk;  // inner nullopt: no chunk size

    bool clearFaults = false;  // applied before the fault options that come with it
    std::optional<uint32_t> latencyMs;
    std::optional<uint64_t> bandwidth;
    std::vector<FaultRule> ng;
    std::vector<FaultRule> silence;
    std::optional<uint32_t> dropAfter;
    std::optional<uint32_t> cardRemovedAfter;
    std::optional<PacketFault> faultAt;

    bool HasStateChanges() const;
    void ApplyState(DeviceState& state) const;
    void ApplyLink(LinkSettings& link) const;
    void ApplyFaults(Faults& faults) const;
};

enum class Command { kServe, kList, kControl, kSeedSample, kHelp };

struct CommandLine {
    Command command = Command::kServe;
    std::optional<std::string> endpoint;
    std::optional<std::filesystem::path> root;
    bool verbose = false;
    bool seedSample = false;
    Changes changes;
};

// Parses the arguments after the program name. nullopt and a one-line reason on error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* why);

// Parses what `sonabrix-devsim ctl` passes on: the runtime options only.
std::optional<Changes> ParseControlArgs(const std::vector<std::string>& args, std::string* why);

// "$XDG_DATA_HOME/sonabrix/devsim" (XDG_DATA_HOME defaults to ~/.local/share).
std::filesystem::path DefaultRoot();

// Sizes: a decimal number with an optional K, M or G (binary multiples).
std::optional<uint64_t> ParseSize(std::string_view text);

const char* HelpText();

}  // namespace devsim

#endif  // DEVSIM_OPTIONS_H
