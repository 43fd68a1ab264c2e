/*
 * Serves one disc's layout to a host as string attributes, both for the whole disc and for each
 * track. It also keeps a per-track rip selection that the host may change. Texts missing from the
 * layout fall back to defaults converted to the ANSI code page, and a track without a performer
 * takes the disc's performer. The constructor creates selected_ with one entry per track. In the
 * code shown, selected_ is the only state changed after construction, and it is guarded by mutex_.
 */
#include "playlist_impl.h"

#include <cstdio>

#include "platform/codepage.h"
#include "sheet_lexer.h"

namespace player::internal {

// Adding half of kSectorsPerSecond before the integer division rounds a non-negative count to the
// nearest whole second instead of truncating it.
int SecondsOf(int64_t sectors) {
    return static_cast<int>((sectors + kSectorsPerSecond / 2) / kSectorsPerSecond);
}

PlaylistImpl::PlaylistImpl(DiscLayout layout, std::filesystem::path device)
    : layout_(std::move(layout)), device_(std::move(device)) {
    // Audio tracks start selected for ripping and data tracks do not. selected_ gets exactly one
    // entry per track, so its size always matches Count().
    for (const DiscTrack& t : layout_.tracks) {
        selected_.push_back(t.audio);
    }
}

int PlaylistImpl::Count() const {
    return static_cast<int>(layout_.tracks.size());
}

std::string PlaylistImpl::DiscTitle() const {
    return layout_.title.empty() ? plat::Utf8ToAnsi(kDefaultDiscTitle) : layout_.title;
}

std::string PlaylistImpl::DiscArtist() const {
    return layout_.performer.empty() ? plat::Utf8ToAnsi(kDefaultArtist) : layout_.performer;
}

std::string PlaylistImpl::TrackTitle(int item) const {
    const DiscTrack& t = layout_.tracks[static_cast<size_t>(item)];
    if (!t.title.empty()) {
        return t.title;
    }
    // "%02d" pads to two digits, so track 7 becomes "07". Eight bytes hold that and the
    // terminator.
    char number[8];
    std::snprintf(number, sizeof number, "%02d", t.number);
    return plat::Utf8ToAnsi(std::string(kDefaultTrackTitlePrefix) + number);
}

std::string PlaylistImpl::TrackArtist(int item) const {
    const DiscTrack& t = layout_.tracks[static_cast<size_t>(item)];
    return t.performer.empty() ? DiscArtist() : t.performer;
}

std::string PlaylistImpl::GetAttribute(std::string_view name) const {
    if (name == kAttrTitle) {
        return DiscTitle();
    }
    if (name == kAttrArtist) {
        return DiscArtist();
    }
    if (name == kAttrTotalDuration) {
        // Sectors are summed first and rounded once, so per-track rounding errors do not add up in
        // the total.
        int64_t sectors = 0;
        for (const DiscTrack& t : layout_.tracks) {
            sectors += t.length;
        }
        return std::to_string(SecondsOf(sectors));
    }
    if (name == kAttrMcdi) {
        return McdiText(layout_);
    }
    return {};
}

std::string PlaylistImpl::GetItemAttribute(int item, std::string_view name) const {
    // The index is checked here because TrackTitle and TrackArtist index the tracks without
    // checking. An out-of-range item yields an empty string, the same as an unknown name.
    if (item < 0 || item >= Count()) {
        return {};
    }
    const DiscTrack& t = layout_.tracks[static_cast<size_t>(item)];
    if (name == kAttrTrackNumber) {
        return std::to_string(t.number);
    }
    if (name == kAttrCdTrackEnabled) {
        return t.audio ? kTrue : "";
    }
    if (name == kAttrTitle) {
        return TrackTitle(item);
    }
    if (name == kAttrArtist) {
        return TrackArtist(item);
    }
    if (name == kAttrDuration) {
        return std::to_string(SecondsOf(t.length));
    }
    if (name == kAttrSelectedForRip) {
        return Selected(item) ? kTrue : kFalse;
    }
    return {};
}

int PlaylistImpl::SetItemAttribute(int item, std::string_view name, std::string_view value) {
    // The name is tested before the index, so any other attribute reports kPlayerReadOnly even for
    // a bad item.
    if (name != kAttrSelectedForRip) {
        return kPlayerReadOnly;
    }
    if (item < 0 || item >= Count()) {
        return kPlayerBadArgument;
    }
    bool on;
    // "true" and "false" are matched without regard to case. Any other value leaves the selection
    // unchanged.
    if (EqualsNoCase(value, kTrue)) {
        on = true;
    } else if (EqualsNoCase(value, kFalse)) {
        on = false;
    } else {
        return kPlayerBadArgument;
    }
    // The lock covers only the write. The index check above needs no lock because the number of
    // tracks never changes after construction.
    std::lock_guard lock(mutex_);
    selected_[static_cast<size_t>(item)] = on;
    return kPlayerOk;
}

bool PlaylistImpl::Selected(int item) const {
    std::lock_guard lock(mutex_);
    // Out-of-range items, negative ones included, read as not selected rather than failing.
    return item >= 0 && static_cast<size_t>(item) < selected_.size() &&
           selected_[static_cast<size_t>(item)];
}

}  // namespace player::internal
