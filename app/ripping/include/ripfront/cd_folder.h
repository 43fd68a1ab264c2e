// The CD folder a send transfers: the track files the ripping library wrote into its work
// folder, measured, and "playlist.htm" beside them.
//
// The playlist is ANSI text with CR LF line ends: the CD title, then one line per ticked
// track: name TAB file name TAB duration TAB size. The dictionary reads it line by line and
// splits at TABs, so a TAB, CR or LF inside a title or a name is written as a space.
#pragma once

#include <cstdint>
#include <string>

#include "ripfront/play_list.h"

namespace sonabrix {

inline constexpr const char* kPlaylistName = "playlist.htm";
inline constexpr std::uint64_t kPlaylistLimit = 23323;  // bytes the dictionary accepts

// The device's allocation units, from its model record.
struct BlockSizes {
    std::uint32_t internal = 4096;
    std::uint32_t card = 0x4000;
};

// `bytes` rounded up to a whole number of blocks (a multiple stays as it is).
std::uint64_t RoundUpToBlocks(std::uint64_t bytes, std::uint32_t block);

// For every ticked track whose file (named as the list records it, compared without regard to
// case) is in `folder`: its size ("%u") becomes the track's size text and, rounded up to each
// medium's blocks, adds to that medium's total. The totals replace the list's. Missing files
// keep their estimate and add nothing.
void MeasureTrackFiles(CPlayList& list, const std::string& folder, const BlockSizes& blocks);

// Makes `folder` when missing, takes `titleBoxText` (byte cut to 128) as the CD title and
// writes "playlist.htm"; its size, rounded up to blocks, adds to both totals. True when the
// file was written whole and holds at most 23323 bytes.
bool WritePlaylist(CPlayList& list, const std::string& folder, const std::string& titleBoxText,
                   const BlockSizes& blocks);

// The playlist's bytes for the list as it stands.
std::string PlaylistText(const CPlayList& list);

}  // namespace sonabrix
