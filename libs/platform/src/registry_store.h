// The hive files behind the registry: one per root, cached in the process, read again when
// another process has changed them, and written atomically under an exclusive file lock.
//
// Locking: "<root name>.lock" beside each hive is flock()ed shared for reads and exclusive for
// changes. It also holds a change counter that every writer increments, so a reader notices
// a change even when the file's size and time stamp happen to match the cached copy.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/win_types.h"
#include "registry_hive.h"

namespace plat::detail {

inline constexpr int kHiveCount = 5;
// Index of a predefined root's hive (0..kHiveCount-1), or -1 for other handle values.
int HiveIndexOfRoot(const void* rootHandle);
const char* HiveRootName(int hiveIndex);

std::filesystem::path HiveFilePath(int hiveIndex);

// Runs `fn` on the current tree of a hive while the hive's lock is held (and the process's
// registry mutex). With `write`, the lock is exclusive and, when `fn` returns ERROR_SUCCESS
// with `changed` set, the tree is saved before the lock is released; a failed save is
// returned and the cached tree dropped. Returns ERROR_REGISTRY_CORRUPT, without calling `fn`,
// when the hive file cannot be parsed.
using HiveFunction = std::function<LONG(HiveKey& root, bool& changed)>;
LONG WithHive(int hiveIndex, bool write, const HiveFunction& fn);

}  // namespace plat::detail
