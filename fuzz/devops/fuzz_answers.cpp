// Arbitrary bytes as a listing and as the answers to "_Cap", "_CName" and "_UserId": the
// readers must stay inside the file and inside the buffers they are given.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devops/dops.h"

namespace {

// Every name the walk returns fits its buffer with its zero; the buffer grows and shrinks
// with the input so that exact fits are tried too.
void WalkListing(FILE* f, size_t nameSize) {
    uint16_t count = 0;
    if (!DOPS_StartFileList(f, &count))
        return;
    // An exact-size buffer, so that a write past its end is caught by ASan.
    std::vector<char> name(nameSize);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t attribute = 0;
        if (!DOPS_GetNextFileList(f, &attribute, name.data(), name.size()))
            return;
        if (std::memchr(name.data(), '\0', name.size()) == nullptr)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f)
        return 0;

    WalkListing(f, 1 + data[0] % 160);
    WalkListing(f, 128);

    DopsCapacity capacity;
    if (DOPS_RetrieveCap(f, &capacity) != (size >= 8 ? 1 : 0))
        std::abort();

    DopsContentName cname;
    if (DOPS_RetrieveCName(f, &cname)) {
        if (size < 2 || size > DOPS_RECORD_SIZE)
            std::abort();
        if (!std::memchr(cname.id, '\0', sizeof cname.id) ||
            !std::memchr(cname.name, '\0', sizeof cname.name)) {
            std::abort();
        }
    }

    uint8_t userId[DOPS_USER_ID_SIZE];
    if (DOPS_RetrieveUserId(f, userId) != (size >= DOPS_USER_ID_SIZE ? 1 : 0))
        std::abort();
    if (size >= DOPS_USER_ID_SIZE && std::memcmp(userId, data, DOPS_USER_ID_SIZE) != 0)
        std::abort();

    std::fclose(f);
    return 0;
}
