// The model record that the dictionary answers to a Get of "_Model". Text fields at fixed
// offsets: 0-1 family prefix ("MV"), 2-4 model number, 6-7 "ON" or "OF", 9-12 second number,
// 14-15 prefix again and 16-18 extended model number, 20 and 21 the block-size exponents of
// internal memory and card (signed bytes), 23-24 model type ("ST" or "SW"). Bytes 5, 8, 13 and
// 19 separate the fields (a space here) and byte 22 is 0. A record may end after the second
// number (14 bytes), after the extension (20), after the exponents (23) or be complete (25).
//
// On the command line a record is written as comma-separated fields:
//   MODEL,FLAG,SECOND[,EXTENSION[,INTEXP:CARDEXP[,TYPE]]]
// e.g. MV820,ON,0102,MV820,12:15,SW. MODEL and EXTENSION are 5 characters (prefix and
// number), FLAG and TYPE 2, SECOND 4; the exponents are -128..127. The characters are taken as
// they stand, so a record the PC must refuse ("XX" as flag, "AB" as prefix) can be played too.
#ifndef DEVSIM_MODEL_RECORD_H
#define DEVSIM_MODEL_RECORD_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct ModelSpec {
    std::string model = "MV820";
    std::string flag = "ON";
    std::string second = "0102";
    std::optional<std::string> extension = "MV820";
    std::optional<int8_t> internalExponent = 12;  // 4096-byte blocks
    std::optional<int8_t> cardExponent = 15;      // 32768-byte blocks
    std::optional<std::string> type = "SW";
    bool operator==(const ModelSpec&) const = default;
};

// Parses the command-line form above; nullopt (and a reason in `why`) when it is malformed.
std::optional<ModelSpec> ParseModelSpec(std::string_view text, std::string* why = nullptr);
std::string FormatModelSpec(const ModelSpec& spec);

// The record bytes as the dictionary answers them.
std::vector<uint8_t> BuildModelRecord(const ModelSpec& spec);

// Allocation block sizes the emulator counts capacity in: 2 to the exponent of the record
// for 1..31, 1 byte for a negative exponent; without a record, without exponents, or for an
// exponent of 0 or 32 and above, the sizes the PC assumes then (4096 for internal memory,
// 16384 for the card).
uint64_t InternalBlockSize(const std::optional<ModelSpec>& spec);
uint64_t CardBlockSize(const std::optional<ModelSpec>& spec);

}  // namespace devsim

#endif  // DEVSIM_MODEL_RECORD_H
