// The synchronous readers of listings and of the answers to the reserved names. They read
// what the dictionary sent, so every length in the data is checked against what is there.
#include <cstring>

#include "devops/dops.h"

namespace {

constexpr size_t kCNameMaxAnswer = DOPS_RECORD_SIZE;
// Reading twice the largest answer tells a too-long answer from a full one.
constexpr size_t kCNameReadSize = 2 * DOPS_RECORD_SIZE;

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t Be64(const uint8_t* p) {
    return (uint64_t{Be32(p)} << 32) | Be32(p + 4);
}

bool ReadExactly(FILE* f, void* out, size_t n) {
    return std::fread(out, 1, n, f) == n;
}

}  // namespace

extern "C" {

plat::BOOL DOPS_StartFileList(FILE* listing, uint16_t* count) {
    if (!listing || !count)
        return 0;
    std::rewind(listing);  // also clears the error state
    uint8_t b[2];
    if (!ReadExactly(listing, b, sizeof b))
        return 0;
    *count = Be16(b);
    return 1;
}

plat::BOOL DOPS_GetNextFileList(FILE* listing, uint8_t* attribute, char* name, size_t nameSize) {
    if (!listing || !attribute || !name)
        return 0;
    uint8_t head[3];
    if (!ReadExactly(listing, head, sizeof head))
        return 0;
    const size_t length = Be16(head);
    // Length 3 is an entry without a name; below that the field cannot even count itself.
    if (length <= 3 || nameSize < length - 2)
        return 0;
    const size_t nameBytes = length - 3;
    if (!ReadExactly(listing, name, nameBytes))
        return 0;
    name[nameBytes] = '\0';
    *attribute = head[2];
    return 1;
}

plat::BOOL DOPS_RetrieveCap(FILE* answer, DopsCapacity* record) {
    if (!answer || !record)
        return 0;
    std::rewind(answer);
    *record = DopsCapacity{};
    uint8_t small[8];
    if (!ReadExactly(answer, small, sizeof small))
        return 0;
    record->total = Be32(small);
    record->free = Be32(small + 4);
    // Memories beyond 4 GiB: the 64-bit pair that follows replaces the first one.
    uint8_t large[16];
    if (ReadExactly(answer, large, sizeof large)) {
        record->total = Be64(large);
        record->free = Be64(large + 8);
    }
    return 1;
}

plat::BOOL DOPS_RetrieveCName(FILE* answer, DopsContentName* record) {
    if (!answer || !record)
        return 0;
    std::rewind(answer);
    // Zero-filled, so strings that the answer does not terminate end where it ends.
    char buffer[kCNameReadSize + 1] = {};
    const size_t got = std::fread(buffer, 1, kCNameReadSize, answer);
    if (got < 2 || got > kCNameMaxAnswer)
        return 0;
    *record = DopsContentName{};
    const size_t idLength = std::strlen(buffer);
    if (idLength + 1 > sizeof record->id)
        return 0;
    const char* name = buffer + idLength + 1;
    const size_t nameLength = std::strlen(name);
    if (nameLength + 1 > sizeof record->name)
        return 0;
    std::memcpy(record->id, buffer, idLength);
    std::memcpy(record->name, name, nameLength);
    return 1;
}

plat::BOOL DOPS_RetrieveUserId(FILE* answer, uint8_t record[DOPS_USER_ID_SIZE]) {
    if (!answer || !record)
        return 0;
    std::rewind(answer);
    std::memset(record, 0, DOPS_USER_ID_SIZE);
    return ReadExactly(answer, record, DOPS_USER_ID_SIZE) ? 1 : 0;
}

}  // extern "C"
