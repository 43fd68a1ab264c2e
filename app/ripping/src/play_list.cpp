/*
 * Holds the disc's track list and keeps the title and track names the user edits in a store on
 * disk, one pair of files per disc. The disc id is the CRC-32 of the TOC text; TOC files named
 * after it hold the serialized TOC, so discs sharing an id are told apart by content, and each has
 * a title file of the same stem in the store folder, a fixed-size file mapped into memory with a
 * header, one title field and kMaxTracks name fields. InitStore must succeed before LoadStored,
 * SaveEdits or ForgetStoredFiles touch the disk; storeMutex_ serializes them with Clear, and
 * saving_ lets only one SaveEdits run at a time.
 */
#include "ripfront/play_list.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/app_paths.h"
#include "base/text_cut.h"
#include "platform/codepage.h"
#include "platform/system.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// The title file starts with these 14 bytes followed by kTitleVersion in two bytes, low byte
// first.
constexpr char kTitleMagic[] = "Sonabrix_CDDB_";  // 14 bytes, no terminator in the file
constexpr std::uint16_t kTitleVersion = 1;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kTitleOffset = 16;
constexpr std::size_t kTitleField = kTitleBytes + 1;
// Name field i starts at kNamesOffset + kNameField * i; the static_assert ties the end of the last
// field to kTitleFileSize.
constexpr std::size_t kNamesOffset = 145;
constexpr std::size_t kNameField = kTrackNameBytes + 1;
static_assert(kNamesOffset + kNameField * kMaxTracks == kTitleFileSize);
constexpr std::size_t kFileNameBytes = 12;

// A whole disc's TOC text is under a kilobyte; a larger file is not one of ours.
constexpr off_t kMaxTocFileBytes = 64 * 1024;

enum class TocFileRead { kRead, kNotTocFile, kError };

// The bytes of a TOC file of the store. Something that is not a regular file of a size a TOC
// file can have (a pipe, a device, a huge file) is not read at all: it cannot be one of ours,
// and reading it could block or take all memory.
TocFileRead ReadTocFile(const fs::path& path, std::string* bytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the type check below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return TocFileRead::kError;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return TocFileRead::kError;
    }
    // kNotTocFile lets FindTocFile skip this entry and go on with the next candidate.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxTocFileBytes) {
        ::close(fd);
        return TocFileRead::kNotTocFile;
    }
    bytes->assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::pread(fd, bytes->data() + done, bytes->size() - done,
                                  static_cast<off_t>(done));
        if (n < 0) {
            ::close(fd);
            return TocFileRead::kError;
        }
        if (n == 0)
            break;  // cut while it was read: as far as it went
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes->resize(done);
    return TocFileRead::kRead;
}

std::array<unsigned char, kHeaderBytes> TitleHeader() {
    std::array<unsigned char, kHeaderBytes> h{};
    // Only 14 bytes are copied, so the terminator of kTitleMagic is left out.
    std::memcpy(h.data(), kTitleMagic, 14);
    h[14] = static_cast<unsigned char>(kTitleVersion & 0xFF);
    h[15] = static_cast<unsigned char>(kTitleVersion >> 8);
    return h;
}

// Example: 0x1A2B gives "00001A2B"; always eight upper-case digits, the prefix of every TOC file
// name of the disc.
std::string Hex8(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool Exists(const std::string& pathText) {
    std::error_code ec;
    // symlink_status makes a dangling link count as taken, just as the O_EXCL open in
    // CreateTocFile would refuse it.
    return fs::exists(fs::symlink_status(HostPath(pathText), ec));
}

// A zero-terminated field of the title file (the terminator may be missing in a damaged
// file: the field's length bounds the text).
std::string ReadField(const unsigned char* at, std::size_t field) {
    // Example: a 5-byte field holding "ab" and a zero gives "ab"; with no zero byte it gives the
    // first 4 bytes.
    const void* end = std::memchr(at, 0, field);
    std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - at) : field - 1;
    return std::string(reinterpret_cast<const char*>(at), n);
}

void WriteField(unsigned char* at, std::size_t field, std::string_view text) {
    // Text longer than field - 1 bytes is cut; the rest, at least one byte, is zeroed, which also
    // wipes a longer old name.
    std::size_t n = std::min(text.size(), field - 1);
    std::memcpy(at, text.data(), n);
    std::memset(at + n, 0, field - n);
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    // Table-driven reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and
    // inverting the result; the table is built once, on first use.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string DurationText(std::uint32_t s) {
    char b[32];
    const unsigned m = s / 60, r = s % 60;
    // Examples: 75 s give "1:15", 754 s "12:34", 3725 s "1:02:05" and 40000 s "11:06:40".
    if (s <= 599)
        std::snprintf(b, sizeof b, "%0u:%02u", m, r);
    else if (s <= 3599)
        std::snprintf(b, sizeof b, "%02u:%02u", m, r);
    else if (s <= 35999)
        std::snprintf(b, sizeof b, "%0u:%02u:%02u", s / 3600, (s / 60) % 60, r);
    else
        std::snprintf(b, sizeof b, "%02u:%02u:%02u", s / 3600, (s / 60) % 60, r);
    return b;
}

std::string EstimateText(std::int32_t seconds, int bitRate) {
    char b[32];
    // bitRate / 8 * 1024 bytes per second: at 32 that is 4096, so 200 s give 819200, printed as
    // "0819200" and cut to 9 bytes; the product is taken unsigned and then read as signed.
    const std::int32_t bytes = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(seconds) * static_cast<std::uint32_t>(bitRate / 8) * 1024u);
    std::snprintf(b, sizeof b, "%07ld", static_cast<long>(bytes));
    return ByteCut(b, 9);
}

std::string SerializeString(std::string_view text) {
    std::string out;
    const std::size_t n = text.size();
    auto put = [&out](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // Lengths under 0xFF take one byte; up to 0xFFFD, 0xFF and two bytes; anything longer 0xFF,
    // 0xFFFF and four bytes, all low byte first. A two-byte 0xFFFE never appears, since the reader
    // takes it as the wide marker.
    if (n < 0xFF) {
        put(n, 1);
    } else if (n < 0xFFFE) {
        put(0xFF, 1);
        put(n, 2);
    } else {
        put(0xFF, 1);
        put(0xFFFF, 2);
        put(n, 4);
    }
    out.append(text);
    return out;
}

bool DeserializeString(std::string_view bytes, std::string* text) {
    std::size_t pos = 0;
    auto get = [&](int width, std::uint32_t* v) {
        // Written as a subtraction, the check cannot overflow: pos only advances after it passed,
        // so it never exceeds bytes.size().
        if (bytes.size() - pos < static_cast<std::size_t>(width))
            return false;
        *v = 0;
        for (int i = 0; i < width; ++i)
            *v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
        pos += width;
        return true;
    };
    // One length prefix; a prefix of 0xFF 0xFFFE marks a wide string whose own prefix follows.
    bool wide = false;
    std::uint32_t len = 0;
    // Two rounds allow at most one wide marker before the real prefix; a second marker is refused.
    for (int round = 0; round < 2; ++round) {
        std::uint32_t v = 0;
        if (!get(1, &v))
            return false;
        if (v < 0xFF) {
            len = v;
            break;
        }
        if (!get(2, &v))
            return false;
        if (v == 0xFFFE) {
            if (wide)
                return false;
            wide = true;
            continue;
        }
        if (v < 0xFFFF) {
            len = v;
            break;
        }
        if (!get(4, &v))
            return false;
        len = v;
        break;
    }
    // A wide length counts 16-bit units of two bytes, low byte first, turned into text by
    // plat::Utf16ToAnsi; bytes after the string are ignored.
    const std::uint64_t byteCount = wide ? std::uint64_t{len} * 2 : len;
    if (bytes.size() - pos < byteCount)
        return false;
    if (!wide) {
        text->assign(bytes.substr(pos, len));
        return true;
    }
    std::u16string w(len, u'\0');
    for (std::uint32_t i = 0; i < len; ++i)
        w[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[pos + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[pos + 2 * i + 1]) << 8));
    *text = plat::Utf16ToAnsi(w);
    return true;
}

// tracks_ always holds kMaxTracks entries and trackCount_ says how many are in use; the setters'
// at() throws on an index outside that array.
CPlayList::CPlayList() : tracks_(kMaxTracks) {}

CPlayList::~CPlayList() {
    ReleaseMapping();
}

void CPlayList::SetTitle(std::string_view title, bool stored) {
    title_ = ByteCut(title, kTitleBytes);
    titleStored_ = stored;
}

void CPlayList::SetTrackCount(int count) {
    trackCount_ = std::clamp(count, 0, kMaxTracks);
}

void CPlayList::SetTrackName(int i, std::string_view name, bool stored) {
    TrackInfo& t = tracks_.at(static_cast<std::size_t>(i));
    t.name = ByteCut(name, kTrackNameBytes);
    t.nameStored = stored;
}

void CPlayList::SetFileName(int i, std::string_view name) {
    tracks_.at(static_cast<std::size_t>(i)).fileName = ByteCut(name, kFileNameBytes);
}

void CPlayList::SetSizeText(int i, std::string_view text, std::size_t cut) {
    tracks_.at(static_cast<std::size_t>(i)).sizeText = ByteCut(text, cut);
}

void CPlayList::SetDuration(int i, std::int32_t seconds) {
    TrackInfo& t = tracks_.at(static_cast<std::size_t>(i));
    t.seconds = seconds;
    t.durationText = DurationText(static_cast<std::uint32_t>(seconds));
}

void CPlayList::SetTicked(int i, bool ticked) {
    tracks_.at(static_cast<std::size_t>(i)).ticked = ticked;
}

int CPlayList::TickedCount() const {
    int n = 0;
    for (int i = 0; i < trackCount_; ++i)
        n += tracks_[static_cast<std::size_t>(i)].ticked ? 1 : 0;
    return n;
}

void CPlayList::SetTotals(double internal, double card) {
    internalTotal_ = internal;
    cardTotal_ = card;
}

std::int32_t CPlayList::Estimate(int bitRate) const {
    std::uint32_t sum = 0;  // unsigned, so the 32-bit wrap is defined
    const std::uint32_t perSecond = static_cast<std::uint32_t>(bitRate / 8) * 1024u;
    for (int i = 0; i < trackCount_; ++i) {
        const TrackInfo& t = tracks_[static_cast<std::size_t>(i)];
        // Each ticked track counts one second more than its length: at 32, tracks of 59 and 119 s
        // give (60 + 120) * 4096 = 737280.
        if (t.ticked)
            sum += (static_cast<std::uint32_t>(t.seconds) + 1u) * perSecond;
    }
    return static_cast<std::int32_t>(sum);
}

void CPlayList::SetTocText(std::string_view toc) {
    tocText_.assign(toc);
    // FindTocFile and CreateTocFile build the file names from this id.
    discId_ = Crc32(tocText_);
}

void CPlayList::Clear() {
    std::lock_guard lk(storeMutex_);
    ClearLocked();
}

void CPlayList::ClearLocked() {
    title_.clear();
    titleStored_ = false;
    tocText_.clear();
    discId_ = 0;
    trackCount_ = 0;
    // Resetting all kMaxTracks entries also drops the stored marks, so a save right after writes
    // nothing.
    std::fill(tracks_.begin(), tracks_.end(), TrackInfo{});
    internalTotal_ = cardTotal_ = 0;
}

bool CPlayList::InitStore(const std::string& dataFolder) {
    std::lock_guard lk(storeMutex_);
    if (storeState_ == StoreState::Ready)
        return true;
    // Marked unusable first so every failure below leaves it so; once Ready, later calls return at
    // once, whatever folder they pass.
    storeState_ = StoreState::Unusable;
    if (dataFolder.empty())
        return false;
    // Later code appends file names straight onto these two folder texts.
    storeFolder_ = JoinPath(JoinPath(dataFolder, "CDDB"), "");
    tocFolder_ = JoinPath(JoinPath(storeFolder_, "TOC"), "");
    std::error_code ec;
    fs::create_directories(HostPath(tocFolder_), ec);
    if (!fs::is_directory(HostPath(storeFolder_), ec) ||
        !fs::is_directory(HostPath(tocFolder_), ec))
        return false;
    storeState_ = StoreState::Ready;
    return true;
}

std::uint32_t CPlayList::FindTocFile(std::string* path) {
    const std::string prefix = Hex8(discId_);
    std::vector<std::string> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(HostPath(tocFolder_), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = PathText(it->path().filename());
        // Names are matched case-blind on the id prefix and the .toc ending; directories are
        // skipped.
        if (!StartsWithNoCase(name, prefix) || !EndsWithNoCase(name, ".toc"))
            continue;
        if (it->is_directory(ec))
            continue;
        candidates.push_back(name);
    }
    // Sorting fixes the search order, so the plain id.toc comes before its suffixed variants.
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& name : candidates) {
        const std::string file = tocFolder_ + name;
        std::string bytes;
        const TocFileRead read = ReadTocFile(HostPath(file), &bytes);
        if (read == TocFileRead::kNotTocFile)
            continue;
        // A read error, or a file that does not deserialize, ends the whole search with that code.
        if (read == TocFileRead::kError)
            return kErrStoreTocRead;
        std::string stored;
        if (!DeserializeString(bytes, &stored))
            return kErrStoreTocFormat;
        // Only an exact TOC match counts; another disc with the same id is passed over.
        if (stored == tocText_) {
            *path = file;
            return 0;
        }
    }
    return kStoreNoTocFile;
}

std::uint32_t CPlayList::CreateTocFile(std::string* path) {
    const std::string id = Hex8(discId_);
    std::string file = tocFolder_ + id + ".toc";
    // A taken name gets the local time appended, each field in hex, the year in four digits and
    // the rest in two; if that is taken too, the first free suffix from "_0001" to "_FFFF" is
    // used.
    if (Exists(file)) {
        plat::SYSTEMTIME t{};
        plat::GetLocalTime(&t);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "_%04X%02X%02X%02X%02X%02X.toc", t.wYear, t.wMonth,
                      t.wDay, t.wHour, t.wMinute, t.wSecond);
        file = tocFolder_ + id + stamp;
    }
    if (Exists(file)) {
        file.clear();
        for (unsigned n = 1; n <= 0xFFFF; ++n) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_%04X.toc", n);
            std::string candidate = tocFolder_ + id + suffix;
            if (!Exists(candidate)) {
                file = candidate;
                break;
            }
        }
        if (file.empty())
            return kErrStoreNoFreeName;
    }
    // O_EXCL makes the open fail rather than reuse a file that appeared after the checks; the file
    // gets mode 0600.
    const int fd = ::open(HostPath(file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return kErrStoreTocCreate;
    const std::string bytes = SerializeString(tocText_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write error or a zero-byte write stops the loop; the size check below then fails.
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        // A half-written TOC file would make every later search stop with a format error.
        ::unlink(HostPath(file).c_str());
        return kErrStoreTocWrite;
    }
    *path = file;
    return 0;
}

std::uint32_t CPlayList::FindOrCreateTocFile(std::string* path) {
    std::uint32_t rc = FindTocFile(path);
    if (rc == kStoreNoTocFile)
        rc = CreateTocFile(path);
    // tocFile_ is set only when a file was found or created.
    if (rc == 0)
        tocFile_ = *path;
    return rc;
}

void CPlayList::ReleaseMapping() {
    if (view_)
        ::munmap(view_, kTitleFileSize);
    if (mappedFd_ >= 0)
        ::close(mappedFd_);
    view_ = nullptr;
    mappedFd_ = -1;
    mappedPath_.clear();
}

std::uint32_t CPlayList::OpenTitleFile(const std::string& tocPath) {
    std::string stem = PathText(HostPath(tocPath).stem());
    const std::string path = storeFolder_ + stem + ".cdl";
    // A mapping is reused only for the same path, and only while the file still has its full size
    // and header.
    if (view_ && path == mappedPath_) {
        // Kept from the last operation, unless the file was cut or rewritten meanwhile (a
        // mapping past the end of a file would fault).
        struct stat st {};
        if (::fstat(mappedFd_, &st) == 0 && st.st_size >= static_cast<off_t>(kTitleFileSize) &&
            std::memcmp(view_, TitleHeader().data(), kHeaderBytes) == 0)
            return 0;
    }
    ReleaseMapping();
    // O_NOFOLLOW refuses a symbolic link in the title file's place; a missing file is created.
    const int fd = ::open(HostPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return kErrStoreTitleOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kErrStoreTitleOpen;
    }
    const bool wasEmpty = st.st_size == 0;
    // The check comes before the file grows: a file that is not ours is left as it was.
    const auto header = TitleHeader();
    if (!wasEmpty) {
        std::array<unsigned char, kHeaderBytes> have{};
        ssize_t n = ::pread(fd, have.data(), have.size(), 0);
        if (n != static_cast<ssize_t>(have.size()) || have != header) {
            ::close(fd);
            return kErrStoreTitleHeader;
        }
    }
    // A short file of ours is extended to kTitleFileSize; the new bytes read as zeros, that is as
    // empty fields.
    if (st.st_size < static_cast<off_t>(kTitleFileSize) &&
        ::ftruncate(fd, static_cast<off_t>(kTitleFileSize)) != 0) {
        ::close(fd);
        return kErrStoreTitleMap;
    }
    // MAP_SHARED writes through the mapping into the file; the msync in SaveEdits flushes them.
    void* view = ::mmap(nullptr, kTitleFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return kErrStoreTitleView;
    }
    view_ = static_cast<unsigned char*>(view);
    mappedFd_ = fd;
    mappedPath_ = path;
    // A new file gets its header through the mapping.
    if (wasEmpty)
        std::memcpy(view_, header.data(), header.size());
    return 0;
}

std::uint32_t CPlayList::LoadStored() {
    std::lock_guard lk(storeMutex_);
    // Without a ready store or a TOC, nothing is loaded and 0 is returned.
    if (storeState_ != StoreState::Ready || tocText_.empty())
        return 0;
    std::string toc;
    // Loading creates the TOC file and the title file of a new disc, so both exist before anything
    // is edited.
    std::uint32_t rc = FindOrCreateTocFile(&toc);
    if (rc != 0)
        return rc;
    rc = OpenTitleFile(toc);
    if (rc != 0)
        return rc;
    std::string title = ReadField(view_ + kTitleOffset, kTitleField);
    // Empty fields leave the library's text in place; non-empty ones replace it and are marked
    // stored.
    if (!title.empty())
        SetTitle(title, true);
    for (int i = 0; i < kMaxTracks; ++i) {
        std::string name = ReadField(view_ + kNamesOffset + kNameField * i, kNameField);
        if (!name.empty())
            SetTrackName(i, name, true);
    }
    return 0;
}

std::uint32_t CPlayList::SaveEdits(bool* skipped) {
    // skipped stays true unless a write is attempted.
    if (skipped)
        *skipped = true;
    // A call made while another save runs returns 0 at once and leaves the list as it is.
    if (saving_.exchange(true))
        return 0;
    // Done clears saving_ on every return path; it was declared before the lock_guard, so it runs
    // after the lock is released.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done{saving_};
    std::lock_guard lk(storeMutex_);
    // The files are written only when the title or at least one name is marked stored; unmarked
    // fields in the file keep their old text.
    bool flagged = titleStored_;
    for (int i = 0; i < kMaxTracks && !flagged; ++i)
        flagged = tracks_[static_cast<std::size_t>(i)].nameStored;
    std::uint32_t rc = 0;
    if (storeState_ == StoreState::Ready && !tocText_.empty() && flagged) {
        if (skipped)
            *skipped = false;
        std::string toc;
        rc = FindOrCreateTocFile(&toc);
        if (rc == 0)
            rc = OpenTitleFile(toc);
        if (rc == 0) {
            if (titleStored_)
                WriteField(view_ + kTitleOffset, kTitleField, title_);
            for (int i = 0; i < kMaxTracks; ++i) {
                const TrackInfo& t = tracks_[static_cast<std::size_t>(i)];
                if (t.nameStored)
                    WriteField(view_ + kNamesOffset + kNameField * i, kNameField, t.name);
            }
            ::msync(view_, kTitleFileSize, MS_SYNC);
        }
    }
    // The list is emptied after every save that got this far, also after a failure or when nothing
    // was written, so callers save before they clear.
    ClearLocked();
    return rc;
}

std::uint32_t CPlayList::ForgetStoredFiles() {
    std::lock_guard lk(storeMutex_);
    if (storeState_ != StoreState::Ready || tocText_.empty())
        return 0;
    // The mapping is dropped first, so no view points into the title file about to be removed.
    ReleaseMapping();
    std::string toc;
    std::uint32_t rc = FindTocFile(&toc);
    if (rc != 0)
        return rc == kStoreNoTocFile ? 0 : rc;
    std::error_code ec;
    // The title file is found through the TOC file's stem.
    fs::remove(HostPath(storeFolder_ + PathText(HostPath(toc).stem()) + ".cdl"), ec);
    fs::remove(HostPath(toc), ec);
    // The stored marks in the list are left as they are; CdView::ForgetStored resets them.
    tocFile_.clear();
    return 0;
}

}  // namespace sonabrix
