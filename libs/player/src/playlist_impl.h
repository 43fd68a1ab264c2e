// The playlist of one disc: its layout, the attributes a host reads, and the tracks selected
// for ripping.
#ifndef PLAYER_PLAYLIST_IMPL_H
#define PLAYER_PLAYLIST_IMPL_H

#include <filesystem>
#include <mutex>
#include <vector>

#include "player/player.h"

namespace player::internal {

class PlaylistImpl : public Playlist {
  public:
    // `device` is the real drive the disc is in; empty for an image.
    PlaylistImpl(DiscLayout layout, std::filesystem::path device);

    int Count() const override;
    std::string GetAttribute(std::string_view name) const override;
    std::string GetItemAttribute(int item, std::string_view name) const override;
    int SetItemAttribute(int item, std::string_view name, std::string_view value) override;
    const DiscLayout& Layout() const override { return layout_; }

    const std::filesystem::path& Device() const { return device_; }
    bool Selected(int item) const;
    // The texts a track shows (with the defaults for a disc without CD-TEXT).
    std::string TrackTitle(int item) const;
    std::string TrackArtist(int item) const;
    std::string DiscTitle() const;
    std::string DiscArtist() const;

  private:
    DiscLayout layout_;
    std::filesystem::path device_;
    mutable std::mutex mutex_;
    std::vector<bool> selected_;
};

// Whole seconds of `sectors`, rounded to the nearest.
int SecondsOf(int64_t sectors);

}  // namespace player::internal

#endif  // PLAYER_PLAYLIST_IMPL_H
