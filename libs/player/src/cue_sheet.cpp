// CUE sheets: FILE, TRACK, INDEX, PREGAP, POSTGAP, TITLE and PERFORMER, and the commands
// that carry nothing a rip needs (REM, CATALOG, FLAGS, ISRC, SONGWRITER...).
#include <map>

#include "player/disc_image.h"
#include "sheet_lexer.h"

namespace player {

using internal::EqualsNoCase;
using internal::ParseMsf;
using internal::ParseNumber;
using internal::Token;

namespace {

// Each TRACK mode spelling comes with whether it counts as audio and the bytes one sector takes in
// a raw file. AUDIO is the only audio mode. The byte size becomes the track's sectorBytes, which
// the layout uses to step through BINARY and MOTOROLA files.
struct TrackMode {
    const char* name;
    bool audio;
    int sectorBytes;
};

constexpr TrackMode kTrackModes[] = {
    {"AUDIO", true, 2352},       {"CDG", false, 2448},        {"MODE1/2048", false, 2048},
    {"MODE1/2352", false, 2352}, {"MODE2/2048", false, 2048}, {"MODE2/2324", false, 2324},
    {"MODE2/2336", false, 2336}, {"MODE2/2352", false, 2352}, {"CDI/2336", false, 2336},
    {"CDI/2352", false, 2352},
};

// Maps a FILE type word to how its samples are read. BINARY is raw little-endian and MOTOROLA raw
// big-endian; every other type is a sound file measured in frames.
struct FileType {
    const char* name;
    SampleFormat format;
};

constexpr FileType kFileTypes[] = {
    {"BINARY", SampleFormat::kRawLittleEndian}, {"MOTOROLA", SampleFormat::kRawBigEndian},
    {"WAVE", SampleFormat::kSoundFile},         {"AIFF", SampleFormat::kSoundFile},
    {"FLAC", SampleFormat::kSoundFile},         {"MP3", SampleFormat::kSoundFile},
};

// Commands that are valid in a sheet and change nothing here.
constexpr const char* kIgnored[] = {"REM",     "CATALOG",    "CDTEXTFILE", "FLAGS",
                                    "ISRC",    "SONGWRITER", "COMPOSER",   "ARRANGER",
                                    "MESSAGE", "UPC_EAN",    "DISC_ID",    "GENRE"};

// Builds `out_` one line at a time. `closed_` tells whether the last TRACK still accepts INDEX,
// PREGAP, POSTGAP and track-level TITLE or PERFORMER. FILE and TRACK close it, and so does the end
// of the sheet.
class CueParser {
  public:
    CueParser(const std::filesystem::path& folder, DiscSheet* out, SheetError* error)
        : folder_(folder), out_(out), error_(error) {}

    bool Run(const std::vector<Token>& tokens) {
        size_t i = 0;
        while (i < tokens.size()) {
            size_t end = i;
            while (end < tokens.size() && tokens[end].line == tokens[i].line) {
                ++end;
            }
            // The first bad line stops the parse; `error_` has already been filled by Fail.
            if (!Line(std::vector<Token>(tokens.begin() + i, tokens.begin() + end))) {
                return false;
            }
            i = end;
        }
        // No later TRACK or FILE closes the last track, so its INDEX 01 is checked here.
        if (!CloseTrack(lastLine_)) {
            return false;
        }
        // With no lines at all `lastLine_` is still 0, so SheetError::Text shows the message
        // without a line prefix.
        if (trackCount_ == 0) {
            return Fail(lastLine_, "the sheet has no TRACK");
        }
        return true;
    }

  private:
    // Records the line and message and returns false, so callers can return its result directly.
    bool Fail(int line, std::string message) {
        error_->line = line;
        error_->message = std::move(message);
        return false;
    }

    // Gives the last track of the last FILE. Right after a FILE that has no TRACK yet it returns
    // null, even when earlier files hold tracks.
    SheetTrack* Track() {
        if (out_->files.empty() || out_->files.back().tracks.empty()) {
            return nullptr;
        }
        return &out_->files.back().tracks.back();
    }

    // A track is complete when the next TRACK or FILE begins, or the sheet ends.
    bool CloseTrack(int line) {
        // Closing twice is harmless because of `closed_`. A missing INDEX 01 is reported at the
        // TRACK's own line; an INDEX 00 alone is not enough.
        SheetTrack* t = Track();
        if (t == nullptr || closed_) {
            return true;
        }
        closed_ = true;
        bool hasOne = false;
        for (const SheetIndex& x : t->indexes) {
            hasOne |= x.number == 1;
        }
        if (!hasOne) {
            return Fail(t->line, "TRACK " + std::to_string(t->number) + " has no INDEX 01");
        }
        return true;
    }

    // Commands are matched without regard to case. `lastLine_` follows every line, so end-of-sheet
    // errors point to the last line read.
    bool Line(const std::vector<Token>& words) {
        const int line = words[0].line;
        lastLine_ = line;
        // A line must start with a bare word; for example, one that starts with a quoted text is
        // refused.
        if (words[0].kind != Token::kWord) {
            return Fail(line, "a line must start with a command");
        }
        const std::string& cmd = words[0].text;
        if (EqualsNoCase(cmd, "FILE")) {
            return File(words, line);
        }
        if (EqualsNoCase(cmd, "TRACK")) {
            return TrackLine(words, line);
        }
        if (EqualsNoCase(cmd, "INDEX")) {
            return Index(words, line);
        }
        if (EqualsNoCase(cmd, "PREGAP") || EqualsNoCase(cmd, "POSTGAP")) {
            return Gap(words, line, EqualsNoCase(cmd, "PREGAP"));
        }
        if (EqualsNoCase(cmd, "TITLE") || EqualsNoCase(cmd, "PERFORMER")) {
            return Text(words, line, EqualsNoCase(cmd, "TITLE"));
        }
        // An ignored command is accepted with any arguments.
        for (const char* ignored : kIgnored) {
            if (EqualsNoCase(cmd, ignored)) {
                return true;
            }
        }
        return Fail(line, "unknown command " + cmd);
    }

    // Needs exactly "FILE name type". The open track is closed first, so no track spans two files.
    // `lastFrameInFile_` restarts at 0 because INDEX times count from the start of each file.
    bool File(const std::vector<Token>& words, int line) {
        if (words.size() != 3) {
            return Fail(line, "FILE needs a file name and a type");
        }
        if (words[1].text.empty()) {
            return Fail(line, "FILE names no file");
        }
        const FileType* type = nullptr;
        for (const FileType& t : kFileTypes) {
            if (EqualsNoCase(words[2].text, t.name)) {
                type = &t;
            }
        }
        if (type == nullptr) {
            return Fail(line, "unknown FILE type " + words[2].text);
        }
        if (!CloseTrack(line)) {
            return false;
        }
        SheetFile f;
        f.path = internal::SheetFilePath(folder_, words[1].text);
        f.format = type->format;
        f.line = line;
        out_->files.push_back(std::move(f));
        lastFrameInFile_ = 0;
        return true;
    }

    // Track numbers only have to increase: 1 then 3 passes, but 3 then 2 or 3 then 3 fails. A data
    // mode inside a WAVE, AIFF, FLAC or MP3 file is refused.
    bool TrackLine(const std::vector<Token>& words, int line) {
        if (out_->files.empty()) {
            return Fail(line, "TRACK before any FILE");
        }
        int64_t number = 0;
        if (words.size() != 3 || !ParseNumber(words[1].text, &number)) {
            return Fail(line, "TRACK needs a number and a mode");
        }
        if (number < 1 || number > kMaxTracks) {
            return Fail(line, "track number out of 1..99");
        }
        if (number <= lastNumber_) {
            return Fail(line, "track numbers must increase");
        }
        if (trackCount_ == kMaxTracks) {
            return Fail(line, "more than 99 tracks");
        }
        const TrackMode* mode = nullptr;
        for (const TrackMode& m : kTrackModes) {
            if (EqualsNoCase(words[2].text, m.name)) {
                mode = &m;
            }
        }
        if (mode == nullptr) {
            return Fail(line, "unknown TRACK mode " + words[2].text);
        }
        if (!mode->audio && out_->files.back().format == SampleFormat::kSoundFile) {
            return Fail(line, "a data track cannot come from a sound file");
        }
        if (!CloseTrack(line)) {
            return false;
        }
        SheetTrack t;
        t.number = static_cast<int>(number);
        t.audio = mode->audio;
        t.sectorBytes = mode->sectorBytes;
        t.line = line;
        out_->files.back().tracks.push_back(std::move(t));
        lastNumber_ = number;
        ++trackCount_;
        // The new track is open, so INDEX, gaps and texts now go to it.
        closed_ = false;
        return true;
    }

    // Index numbers must start at 0 or 1 and rise by one each, so 0,1,2 and 1,2 pass while a first
    // INDEX 02 fails. Times must never go back within a file, even across tracks. For example,
    // 00:02:00 is 2×75 = 150 sectors, stored as 150×kFramesPerSector frames.
    bool Index(const std::vector<Token>& words, int line) {
        SheetTrack* t = Track();
        if (t == nullptr || closed_) {
            return Fail(line, "INDEX before TRACK");
        }
        int64_t number = 0;
        int64_t sectors = 0;
        if (words.size() != 3 || !ParseNumber(words[1].text, &number)) {
            return Fail(line, "INDEX needs a number and a time");
        }
        if (number > 99) {
            return Fail(line, "index number out of 0..99");
        }
        if (!ParseMsf(words[2].text, &sectors)) {
            return Fail(line, "bad time " + words[2].text + " (mm:ss:ff, ss < 60, ff < 75)");
        }
        if (t->indexes.empty() ? number > 1 : number != t->indexes.back().number + 1) {
            return Fail(line, "INDEX " + words[1].text + " out of order");
        }
        const int64_t frame = sectors * kFramesPerSector;
        if (frame < lastFrameInFile_) {
            return Fail(line, "INDEX goes back in time");
        }
        lastFrameInFile_ = frame;
        t->indexes.push_back({static_cast<int>(number), frame});
        return true;
    }

    // A PREGAP must come before the track's first INDEX; a POSTGAP may come anywhere in the open
    // track. Either one is stored in frames, and a second one of the same kind overwrites the
    // first.
    bool Gap(const std::vector<Token>& words, int line, bool pregap) {
        SheetTrack* t = Track();
        if (t == nullptr || closed_) {
            return Fail(line, std::string(pregap ? "PREGAP" : "POSTGAP") + " before TRACK");
        }
        int64_t sectors = 0;
        if (words.size() != 2 || !ParseMsf(words[1].text, &sectors)) {
            return Fail(line, "bad gap time (mm:ss:ff)");
        }
        if (pregap && !t->indexes.empty()) {
            return Fail(line, "PREGAP after INDEX");
        }
        (pregap ? t->pregapFrames : t->postgapFrames) = sectors * kFramesPerSector;
        return true;
    }

    // The text is turned into the ANSI code page by RepairSheetText. It goes to the open track, or
    // to the disc when no track is open, as before the first TRACK or after a FILE line.
    bool Text(const std::vector<Token>& words, int line, bool title) {
        if (words.size() != 2) {
            return Fail(line, std::string(title ? "TITLE" : "PERFORMER") + " needs one text");
        }
        std::string text = RepairSheetText(words[1].text);
        SheetTrack* t = closed_ ? nullptr : Track();
        if (t != nullptr) {
            (title ? t->title : t->performer) = std::move(text);
        } else {
            (title ? out_->title : out_->performer) = std::move(text);
        }
        return true;
    }

    std::filesystem::path folder_;
    DiscSheet* out_;
    SheetError* error_;
    int lastLine_ = 0;
    int64_t lastNumber_ = 0;
    int trackCount_ = 0;
    // Starts true, so INDEX or PREGAP before the first TRACK fails.
    bool closed_ = true;
    int64_t lastFrameInFile_ = 0;
};

}  // namespace

// internal::StartSheet prepares the tokens and may fail on its own; otherwise CueParser fills
// `out` and reports through `error`.
bool ParseCueSheet(std::string_view text, const std::filesystem::path& folder, DiscSheet* out,
                   SheetError* error) {
    SheetError scratch;
    std::vector<Token> tokens;
    if (!internal::StartSheet(text, false, out, &error, &scratch, &tokens)) {
        return false;
    }
    CueParser parser(folder, out, error);
    return parser.Run(tokens);
}

}  // namespace player
