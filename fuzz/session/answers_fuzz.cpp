// Arbitrary bytes as a content information file ("sound.inf") of either medium and as a
// model record in both readers: the catalogue stays within its limits and its rows within
// their cut, and whatever model the record describes, its generation and capabilities can be
// looked up.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/oplog.h"
#include "session/catalogue.h"
#include "session/model_info.h"
#include "testsupport/fuzz_support.h"

namespace {

using testsupport::Check;

void CheckCatalogue(sonabrix::DeviceCatalogue& catalogue, sonabrix::Medium medium, FILE* f) {
    catalogue.ParseContentInfo(medium, f);
    const sonabrix::TitleCatalogue& titles = catalogue.Titles(medium);
    Check(titles.Count() <= sonabrix::kCatalogueEntries);
    Check(titles.folders.size() == titles.titles.size());
    for (const std::string& row : catalogue.TitleRows(medium))
        Check(row.size() <= sonabrix::kTitleListCut);
}

void CheckModel(const sonabrix::ModelInfo& info) {
    const int generation = sonabrix::ModelGeneration(info.modelNumber, info.modelType);
    Check(generation >= 1 && generation <= 5);
    for (const char* key : {"ZZONX", "zzonx", "ABCDE", ""})
        sonabrix::IsSendAllowed(key, info.modelNumber, info.onOff, info.modelType);
    sonabrix::UsableBlockSize(info.internalBlockSize, sonabrix::kDefaultInternalBlockSize);
    sonabrix::UsableBlockSize(info.cardBlockSize, sonabrix::kDefaultCardBlockSize);
    (void)info.Name();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 18))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f)
        return 0;

    sonabrix::DeviceCatalogue catalogue;
    CheckCatalogue(catalogue, sonabrix::Medium::Internal, f);
    CheckCatalogue(catalogue, sonabrix::Medium::Card, f);

    sonabrix::ModelInfo strict;
    sonabrix::CQuorinLibLog log{std::filesystem::path()};
    std::rewind(f);
    if (sonabrix::ParseModelStrict(f, strict, log))
        CheckModel(strict);
    sonabrix::ModelInfo lenient;
    std::rewind(f);
    if (sonabrix::ParseModelLenient(f, lenient))
        CheckModel(lenient);
    std::fclose(f);
    return 0;
}
