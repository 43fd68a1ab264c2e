/*
 * Keeps the emulated dictionary's storage in a host folder: one subfolder per medium, each with
 * its SOUND folder, a staging folder for writes in progress, and a key=value state file holding
 * card presence, capacities, model and user ids. Open builds that layout, optionally takes an
 * exclusive flock, and then calls Load, which reads the state or writes the defaults on first
 * start. Each state change goes through Update, which applies it and rewrites the file with Save.
 * Device paths are checked one name at a time by Kind without following symbolic links, and space
 * is counted in the model's blocks.
 */
#include "storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "names.h"

namespace devsim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "devsim-state";
constexpr const char* kLockFile = "devsim.lock";
// Lies under the storage root beside the media, so a staged file can be moved into place with a
// rename.
constexpr const char* kStagingFolder = ".staging";

// Two lowercase digits per byte, high nibble first: byte 0x3A gives "3a".
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Odd lengths are refused. Each pair is parsed alone in base 16, and a pair that is not fully
// consumed fails: "1g" parses as 1 but stops early and gives nullopt.
std::optional<std::string> Unhex(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (ec != std::errc{} || p != text.data() + i + 2)
            return std::nullopt;
        out += static_cast<char>(v);
    }
    return out;
}

// Refuses empty text, overflow (from_chars reports out of range) and trailing characters, so "12k"
// gives nullopt.
std::optional<uint64_t> ParseU64(std::string_view text) {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || p != text.data() + text.size())
        return std::nullopt;
    return v;
}

// lstat-based: a symbolic link is never followed.
EntryKind HostKind(const fs::path& p) {
    // A failing lstat counts as missing. A link, device or socket is kOther, never the kind of
    // what it points to.
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0)
        return EntryKind::kMissing;
    if (S_ISDIR(st.st_mode))
        return EntryKind::kFolder;
    if (S_ISREG(st.st_mode))
        return EntryKind::kFile;
    return EntryKind::kOther;
}

// The data are written and flushed to temp, then renamed over target, so target holds either its
// old or its new whole content. On any failure temp is removed and target is left as it was.
bool WriteFileAtomically(const fs::path& target, const fs::path& temp, const void* data,
                         size_t size) {
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // Replaces an existing target.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

const char* MediumName(Medium m) {
    return m == Medium::kInternal ? obex::kInternalRootName : obex::kCardRootName;
}

Storage::Storage(fs::path root) : root_(std::move(root)) {}

Storage::~Storage() {
    if (lockFd_ >= 0)
        ::close(lockFd_);  // releases the flock
}

// error may be null. Every failure returns nullptr, with the reason written to error when it is
// given.
std::unique_ptr<Storage> Storage::Open(const fs::path& root, bool exclusive, std::string* error) {
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return nullptr;
    };
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root))
        return fail("cannot create the storage folder " + root.string() + ": " + ec.message());
    // Made absolute so later host paths do not depend on the process's working directory.
    std::unique_ptr<Storage> s(new Storage(fs::absolute(root)));
    if (exclusive) {
        fs::path lock = s->root_ / kLockFile;
        s->lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (s->lockFd_ < 0)
            return fail("cannot open " + lock.string() + ": " + std::strerror(errno));
        // LOCK_NB makes a second instance on the same folder fail at once instead of waiting for
        // the lock.
        if (flock(s->lockFd_, LOCK_EX | LOCK_NB) != 0) {
            return fail("the storage folder " + s->root_.string() +
                        " is in use by another sonabrix-devsim");
        }
        // Puts that an earlier run did not finish are dropped, never completed.
        fs::remove_all(s->root_ / kStagingFolder, ec);
    }
    fs::create_directories(s->root_ / kStagingFolder, ec);
    // Both media and their SOUND folders are created whether or not a card is inserted, so the
    // card's host folder already exists when the card goes in.
    for (Medium m : {Medium::kInternal, Medium::kCard}) {
        fs::create_directories(s->root_ / MediumName(m) / kSoundFolderName, ec);
        if (ec)
            return fail("cannot create the media folders under " + s->root_.string() + ": " +
                        ec.message());
    }
    std::string why;
    if (!s->Load(&why))
        return fail(why);
    return s;
}

// Blank lines and lines starting with '#' are skipped, and the first '=' splits key from value. A
// bad line stops loading, but the lines before it stay applied to state_.
bool Storage::Load(std::string* error) {
    fs::path file = root_ / kStateFile;
    std::ifstream in(file);
    if (!in)
        return Save(error);  // first start: write the defaults
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (error)
                *error = file.string() + ":" + std::to_string(lineNo) + ": expected key=value";
            return false;
        }
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        bool ok = true;
        if (key == "card") {
            // state_ is set even for an invalid value, but the load then fails.
            ok = value == "0" || value == "1";
            state_.cardInserted = value == "1";
        } else if (key == "capacity-internal" || key == "capacity-card") {
            auto v = ParseU64(value);
            ok = v.has_value();
            (key == "capacity-internal" ? state_.capacityInternal : state_.capacityCard) =
                v.value_or(0);
        } else if (key == "model") {
            if (value == "none") {
                state_.model.reset();
            } else {
                state_.model = ParseModelSpec(value);
                ok = state_.model.has_value();
            }
        } else if (key.rfind("userid.", 0) == 0) {
            auto id = Unhex(value);
            ok = id && id->size() == kUserIdSize;
            if (ok)
                state_.userIds[key.substr(7)] = *id;
        }  // unknown keys are left for newer versions
        if (!ok) {
            if (error)
                *error = file.string() + ":" + std::to_string(lineNo) + ": bad value for " + key;
            return false;
        }
    }
    return true;
}

// Rewrites the whole file from state_, with user ids in the map's iteration order.
bool Storage::Save(std::string* error) {
    std::ostringstream out;
    out << "# sonabrix-devsim: what the emulated dictionary remembers (rewritten by it)\n";
    out << "card=" << (state_.cardInserted ? 1 : 0) << "\n";
    out << "capacity-internal=" << state_.capacityInternal << "\n";
    out << "capacity-card=" << state_.capacityCard << "\n";
    out << "model=" << (state_.model ? FormatModelSpec(*state_.model) : "none") << "\n";
    for (const auto& [key, id] : state_.userIds)
        out << "userid." << key << "=" << Hex(id) << "\n";
    std::string text = out.str();
    if (!WriteFileAtomically(root_ / kStateFile, NewStagingPath(), text.data(), text.size())) {
        if (error)
            *error = "cannot write " + (root_ / kStateFile).string();
        return false;
    }
    return true;
}

// The change is applied before saving, so if Save fails the in-memory state keeps it while the
// file does not.
bool Storage::Update(const std::function<void(DeviceState&)>& change, std::string* error) {
    change(state_);
    return Save(error);
}

// The first name decides the medium. A card path has no medium while the card is out.
std::optional<Medium> Storage::MediumOf(const DevicePath& path) const {
    if (path.empty())
        return std::nullopt;
    if (path[0] == kInternalRootName)
        return Medium::kInternal;
    if (path[0] == kCardRootName && state_.cardInserted)
        return Medium::kCard;
    return std::nullopt;
}

fs::path Storage::HostPath(const DevicePath& path) const {
    fs::path p = root_;
    for (const auto& part : path)
        p /= part;
    return p;
}

// The empty path is the device root and always a folder. Every name must pass IsValidEntryName,
// and each name before the last must be a real folder (a link is kOther), else the path is
// missing.
EntryKind Storage::Kind(const DevicePath& path) const {
    if (path.empty())
        return EntryKind::kFolder;
    if (!MediumOf(path))
        return EntryKind::kMissing;
    fs::path p = root_;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!IsValidEntryName(path[i]))
            return EntryKind::kMissing;
        p /= path[i];
        EntryKind k = HostKind(p);
        if (i + 1 == path.size())
            return k;
        if (k != EntryKind::kFolder)
            return EntryKind::kMissing;
    }
    return EntryKind::kMissing;
}

uint64_t Storage::Total(Medium m) const {
    return m == Medium::kInternal ? state_.capacityInternal : state_.capacityCard;
}

uint64_t Storage::BlockSize(Medium m) const {
    return m == Medium::kInternal ? InternalBlockSize(state_.model) : CardBlockSize(state_.model);
}

// Rounds up to whole blocks: with 4096-byte blocks, 5000 bytes take 8192, and 0 bytes take 0.
uint64_t Storage::Footprint(Medium m, uint64_t bytes) const {
    uint64_t block = BlockSize(m);
    return (bytes + block - 1) / block * block;
}

// Each folder below the medium, SOUND included, costs one block, and each regular file its
// footprint. The medium folder itself is not visited, and links and other kinds cost nothing. An
// iteration error ends the count early.
uint64_t Storage::Used(Medium m) const {
    uint64_t used = 0;
    uint64_t block = BlockSize(m);
    std::error_code ec;
    fs::recursive_directory_iterator it(root_ / MediumName(m), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            used += block;
        else if (S_ISREG(st.st_mode))
            used += Footprint(m, static_cast<uint64_t>(st.st_size));
    }
    return used;
}

// Clamped to 0 when the files already exceed the capacity, for example after a capacity was
// lowered.
uint64_t Storage::Free(Medium m) const {
    uint64_t total = Total(m), used = Used(m);
    return used >= total ? 0 : total - used;
}

// The root lists the media, the card only while inserted. A path that is not a folder gives an
// empty list. Links, other kinds and invalid names are left out, and the rest are sorted by byte
// order of name.
std::vector<ListEntry> Storage::List(const DevicePath& folder) const {
    std::vector<ListEntry> out;
    if (folder.empty()) {
        out.push_back({std::string(kInternalRootName), true});
        if (state_.cardInserted)
            out.push_back({std::string(kCardRootName), true});
        return out;
    }
    if (Kind(folder) != EntryKind::kFolder)
        return out;
    std::error_code ec;
    for (fs::directory_iterator it(HostPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        EntryKind k = HostKind(it->path());
        if (k == EntryKind::kMissing || k == EntryKind::kOther || !IsValidEntryName(name))
            continue;
        out.push_back({name, k == EntryKind::kFolder});
    }
    std::sort(out.begin(), out.end(),
              [](const ListEntry& a, const ListEntry& b) { return a.name < b.name; });
    return out;
}

// A missing sound.inf, or one that is not a regular file, reads as no records.
std::vector<ContentRecord> Storage::ReadCatalogue(Medium m) const {
    fs::path p = root_ / MediumName(m) / kSoundFolderName / kContentInfoName;
    if (HostKind(p) != EntryKind::kFile)
        return {};
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return DecodeCatalogue(bytes);
}

// Fails without writing when the medium's SOUND folder is missing or is not a folder.
bool Storage::WriteCatalogue(Medium m, const std::vector<ContentRecord>& records) {
    fs::path sound = root_ / MediumName(m) / kSoundFolderName;
    if (HostKind(sound) != EntryKind::kFolder)
        return false;
    auto bytes = EncodeCatalogue(records);
    return WriteFileAtomically(sound / kContentInfoName, NewStagingPath(), bytes.data(),
                               bytes.size());
}

// Needs a medium plus at least one name. mkdir fails when the entry exists or its parent is
// missing.
bool Storage::MakeFolder(const DevicePath& path) {
    if (path.size() < 2 || !MediumOf(path))
        return false;
    return ::mkdir(HostPath(path).c_str(), 0755) == 0;
}

// The device root and the media (paths shorter than two names) are refused. A folder is removed
// with all its contents.
bool Storage::Remove(const DevicePath& path) {
    EntryKind k = Kind(path);
    if (path.size() < 2 || (k != EntryKind::kFile && k != EntryKind::kFolder))
        return false;
    std::error_code ec;
    fs::remove_all(HostPath(path), ec);
    return !ec;
}

// Removes every entry of the card folder, stopping at the first failure, then recreates SOUND. It
// does not look at whether a card is inserted.
bool Storage::FormatCard() {
    fs::path card = root_ / kCardRootName;
    std::error_code ec;
    for (fs::directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code rec;
        fs::remove_all(it->path(), rec);
        if (rec)
            return false;
    }
    if (ec)
        return false;
    fs::create_directories(card / kSoundFolderName, ec);
    return !ec;
}

// The process id plus a per-Storage counter, incremented before use, gives names such as
// "put-4242-1", then "put-4242-2".
fs::path Storage::NewStagingPath() {
    return root_ / kStagingFolder /
           ("put-" + std::to_string(::getpid()) + "-" + std::to_string(++stagingCounter_));
}

}  // namespace devsim
