// The sample catalogue that a demo starts from, and the storage report of `sonabrix-devsim ls`.
#ifndef DEVSIM_SAMPLE_H
#define DEVSIM_SAMPLE_H

#include <string>

#include "storage.h"

namespace devsim {

// Puts the sample CD titles (Chinese titles stored as CP936 bytes, as the dictionary holds
// them) into each medium whose "sound.inf" lists no title yet: for each title a CD folder with
// a "playlist.htm" and small placeholder track files (not playable audio), and its record.
// A medium without room for the sample is left alone. The card is seeded whether it is in or
// not. false only on a file-system error; `note` says what was done.
bool SeedSample(Storage& storage, std::string* note);

// Both media: totals, free space, block size and the catalogue (titles shown in UTF-8),
// plus folders of the audio folder that no record names.
std::string DescribeStorage(const Storage& storage);

}  // namespace devsim

#endif  // DEVSIM_SAMPLE_H
