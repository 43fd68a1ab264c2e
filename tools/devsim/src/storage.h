// The dictionary's storage, kept as a folder tree under the emulator's root folder:
//
//   ROOT/_INTERNAL_00/SOUND/...   internal memory
//   ROOT/_SD_00/SOUND/...         memory card (kept while the card is out, as a card that
//                                 sits in a drawer keeps its files; shown only while inserted)
//   ROOT/devsim-state             card presence, capacities, model record and stored user ids
//   ROOT/devsim.lock              held by the running emulator, so two never share a root
//   ROOT/.staging/                Puts being received; moved into place only when complete
//
// Device paths are vectors of names below the device root; the first name is a medium
// ("_INTERNAL_00" or "_SD_00"). Every name that reaches this class has passed
// IsValidEntryName(), and every lookup checks each step with lstat: symbolic links and special
// files are treated as missing, so nothing below the root leads outside it.
//
// Capacity: each medium has a total from the state; what it uses is every file's size rounded
// up to the medium's allocation block plus one block per folder (the medium's own root folder
// excepted); free is total minus used, never below 0.
#ifndef DEVSIM_STORAGE_H
#define DEVSIM_STORAGE_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "model_record.h"

namespace devsim {

enum class Medium { kInternal = 0, kCard = 1 };

inline constexpr uint64_t kDefaultInternalCapacity = 64ull << 20;
inline constexpr uint64_t kDefaultCardCapacity = 2ull << 30;
inline constexpr size_t kUserIdSize = 17;
// Key of the user id stored while the current folder is the device root.
inline constexpr const char* kRootUserIdKey = "\\";

// What the dictionary remembers between two starts of the emulator.
struct DeviceState {
    bool cardInserted = true;
    uint64_t capacityInternal = kDefaultInternalCapacity;
    uint64_t capacityCard = kDefaultCardCapacity;
    std::optional<ModelSpec> model = ModelSpec{};  // nullopt: "_Model" is answered NG
    // User ids stored with "_UserId", per medium name ("\\" for the device root).
    std::map<std::string, std::string> userIds;
};

// kOther: a symbolic link or special file, which the emulator never follows or replaces.
enum class EntryKind { kMissing, kFile, kFolder, kOther };

struct ListEntry {
    std::string name;
    bool folder = false;
};

using DevicePath = std::vector<std::string>;

const char* MediumName(Medium m);

class Storage {
  public:
    // Opens the storage at `root`, creating the folder tree and the state file on first use.
    // With `exclusive` the root's lock is taken and held until the object is destroyed; that
    // fails while another emulator runs on the same root. Leftovers of interrupted Puts are
    // removed. nullptr and a one-line reason on failure.
    static std::unique_ptr<Storage> Open(const std::filesystem::path& root, bool exclusive,
                                         std::string* error);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const DeviceState& state() const { return state_; }

    // Applies `change` to the state and writes the state file (atomic replace).
    bool Update(const std::function<void(DeviceState&)>& change, std::string* error = nullptr);

    // The medium a device path lies in; nullopt for the device root, an unknown first name, or
    // the card while it is out.
    std::optional<Medium> MediumOf(const DevicePath& path) const;
    EntryKind Kind(const DevicePath& path) const;
    std::filesystem::path HostPath(const DevicePath& path) const;

    uint64_t Total(Medium m) const;
    uint64_t BlockSize(Medium m) const;
    uint64_t Used(Medium m) const;
    uint64_t Free(Medium m) const;
    // `bytes` rounded up to whole blocks of the medium.
    uint64_t Footprint(Medium m, uint64_t bytes) const;

    // Entries of a folder: at the device root the media ("_SD_00" only while the card is in),
    // elsewhere folders and regular files sorted by name.
    std::vector<ListEntry> List(const DevicePath& folder) const;

    // The records of a medium's "SOUND/sound.inf" (empty when the file is missing).
    std::vector<ContentRecord> ReadCatalogue(Medium m) const;
    // Replaces "sound.inf" of the medium atomically. The caller checks the space.
    bool WriteCatalogue(Medium m, const std::vector<ContentRecord>& records);

    bool MakeFolder(const DevicePath& path);
    // Removes a file or a whole folder.
    bool Remove(const DevicePath& path);
    // Empties the card and gives it a fresh empty "SOUND" folder.
    bool FormatCard();

    // A fresh file name in the staging folder (not created).
    std::filesystem::path NewStagingPath();

  private:
    explicit Storage(std::filesystem::path root);
    bool Load(std::string* error);
    bool Save(std::string* error);

    std::filesystem::path root_;
    DeviceState state_;
    int lockFd_ = -1;
    uint64_t stagingCounter_ = 0;
};

}  // namespace devsim

#endif  // DEVSIM_STORAGE_H
