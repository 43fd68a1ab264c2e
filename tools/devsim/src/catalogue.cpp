/*
 * Converts between lists of ContentRecord and catalogue bytes. Encoding zero-fills each 180-byte
 * record and copies folder and title into their fields. Decoding cuts every whole record into the
 * two fields at their first zero byte. IsStorableRecord is the check that a record survives this
 * round trip.
 */
#include "catalogue.h"

#include <algorithm>
#include <cstring>

#include "names.h"

namespace devsim {

namespace {

bool HasLineBreakOrZero(const std::string& s) {
    return s.find_first_of(std::string("\n\r\0", 3)) != std::string::npos;
}

std::string Field(std::span<const uint8_t> bytes) {
    auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

}  // namespace

void PrintTo(const ContentRecord& r, std::ostream* os) {
    *os << "{" << Printable(r.folder) << ", " << Printable(r.title) << "}";
}

bool IsStorableRecord(const ContentRecord& r) {
    return !r.folder.empty() && r.folder.size() <= kMaxFolderNameBytes &&
           r.title.size() <= kMaxTitleBytes && !HasLineBreakOrZero(r.folder) &&
           !HasLineBreakOrZero(r.title);
}

std::vector<uint8_t> EncodeCatalogue(const std::vector<ContentRecord>& records) {
    std::vector<uint8_t> out(records.size() * kRecordSize, 0);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t* rec = out.data() + i * kRecordSize;
        const auto& r = records[i];
        // Copying at most the field size minus one always leaves a zero after the text, so a
        // 60-byte folder keeps only 47 bytes.
        std::memcpy(rec, r.folder.data(), std::min(r.folder.size(), kFolderFieldSize - 1));
        std::memcpy(rec + kFolderFieldSize, r.title.data(),
                    std::min(r.title.size(), kTitleFieldSize - 1));
    }
    return out;
}

std::vector<ContentRecord> DecodeCatalogue(std::span<const uint8_t> bytes) {
    std::vector<ContentRecord> out;
    // The bound stops before a partial record: 400 bytes decode as two records, the last 40 bytes
    // ignored.
    for (size_t off = 0; off + kRecordSize <= bytes.size(); off += kRecordSize) {
        auto rec = bytes.subspan(off, kRecordSize);
        out.push_back({Field(rec.first(kFolderFieldSize)),
                       Field(rec.subspan(kFolderFieldSize, kTitleFieldSize))});
    }
    return out;
}

}  // namespace devsim
