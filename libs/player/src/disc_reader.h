// Reading a disc image's audio: keeps the files of the extents open between reads, so a rip
// reading sector after sector does not reopen (and, for sound files, re-seek) them.
#ifndef PLAYER_DISC_READER_H
#define PLAYER_DISC_READER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <sndfile.h>

#include "player/disc_image.h"

namespace player::internal {

class DiscReader {
  public:
    explicit DiscReader(const DiscLayout& disc) : disc_(disc) {}
    ~DiscReader();
    DiscReader(const DiscReader&) = delete;
    DiscReader& operator=(const DiscReader&) = delete;

    // Reads `count` frames from absolute frame `firstFrame` into `out` (2 * count samples,
    // native byte order); frames no extent covers are silence. False with *reason when a file
    // cannot be opened or read (a file shorter than when it was measured included).
    bool Read(int64_t firstFrame, int64_t count, int16_t* out, std::string* reason);

  private:
    bool ReadExtent(const DiscExtent& e, int64_t from, int64_t frames, int16_t* out,
                    std::string* reason);

    const DiscLayout& disc_;
    std::map<std::string, std::FILE*> raw_;
    std::map<std::string, SNDFILE*> sound_;
};

}  // namespace player::internal

#endif  // PLAYER_DISC_READER_H
