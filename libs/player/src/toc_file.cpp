// cdrdao TOC files: TRACK with its pieces (FILE/AUDIOFILE, DATAFILE, SILENCE, ZERO, PREGAP),
// START, INDEX, the track flags, and the CD_TEXT blocks of the disc and of each track.
#include <cctype>

#include "player/disc_image.h"
#include "sheet_lexer.h"

namespace player {

using internal::EqualsNoCase;
using internal::ParseMsf;
using internal::ParseNumber;
using internal::Token;

namespace {

// One TRACK mode. sectorBytes is the size of one sector of that mode as stored, and audio decides
// whether the track takes FILE or DATAFILE pieces.
struct TocMode {
    const char* name;
    bool audio;
    int sectorBytes;
};

// ZERO also searches this table for its optional mode word.
constexpr TocMode kTocModes[] = {
    {"AUDIO", true, 2352},        {"MODE0", false, 2336},          {"MODE1", false, 2048},
    {"MODE1_RAW", false, 2352},   {"MODE2", false, 2336},          {"MODE2_FORM1", false, 2048},
    {"MODE2_FORM2", false, 2324}, {"MODE2_FORM_MIX", false, 2336}, {"MODE2_RAW", false, 2352},
};

// Accepted after a TRACK mode or a ZERO mode, then skipped without being stored.
constexpr const char* kSubChannelModes[] = {"RW", "RW_RAW"};

// Walks the token list once, advancing pos_, and writes every track into a single file entry of
// *out. Each piece names its own file. startSeen_ records whether the current track has had its
// START or PREGAP, which limits what may follow. Every method returns false as soon as Fail has
// filled error_, and callers stop at the first false.
class TocParser {
  public:
    TocParser(const std::vector<Token>& tokens, const std::filesystem::path& folder, DiscSheet* out,
              SheetError* error)
        : t_(tokens), folder_(folder), out_(out), error_(error) {}

    // The single file entry is created before parsing because Track and TrackStatement always use
    // files.back().
    bool Run() {
        out_->toc = true;
        out_->files.emplace_back();
        out_->files.back().line = 1;
        while (pos_ < t_.size()) {
            if (!Statement()) {
                return false;
            }
        }
        if (out_->files.back().tracks.empty()) {
            return Fail(LastLine(), "the TOC file has no TRACK");
        }
        return true;
    }

  private:
    // Always returns false, so callers can write "return Fail(...)".
    bool Fail(int line, std::string message) {
        error_->line = line;
        error_->message = std::move(message);
        return false;
    }
    int LastLine() const { return t_.empty() ? 0 : t_.back().line; }
    // At the end of the tokens, errors point at the last token's line, or 0 for an empty sheet.
    int Line() const { return pos_ < t_.size() ? t_[pos_].line : LastLine(); }
    bool AtWord(const char* word) const {
        return pos_ < t_.size() && t_[pos_].kind == Token::kWord &&
               EqualsNoCase(t_[pos_].text, word);
    }
    // Punctuation tokens are always exactly one character, so text[0] is the whole token.
    bool AtPunct(char c) const {
        return pos_ < t_.size() && t_[pos_].kind == Token::kPunct && t_[pos_].text[0] == c;
    }
    // Null before the first TRACK. The pointer is into a vector, so it is only used within the
    // current statement and never kept across a new TRACK.
    SheetTrack* Track() {
        auto& tracks = out_->files.back().tracks;
        return tracks.empty() ? nullptr : &tracks.back();
    }

    bool TakeString(std::string* out, const char* what) {
        if (pos_ >= t_.size() || t_[pos_].kind != Token::kString) {
            return Fail(Line(), std::string(what) + " needs a quoted text");
        }
        *out = t_[pos_++].text;
        return true;
    }

    // A length or position: "mm:ss:ff" (sectors) or a number of samples.
    bool TakeLength(int64_t* frames, const char* what) {
        if (pos_ >= t_.size() || t_[pos_].kind != Token::kWord) {
            return Fail(Line(), std::string(what) + " needs a time");
        }
        const std::string& w = t_[pos_].text;
        int64_t v = 0;
        if (w.find(':') != std::string::npos) {
            if (!ParseMsf(w, &v)) {
                return Fail(Line(), "bad time " + w + " (mm:ss:ff, ss < 60, ff < 75)");
            }
            v *= kFramesPerSector;
        } else if (!ParseNumber(w, &v)) {
            return Fail(Line(), "bad time " + w);
        }
        ++pos_;
        *frames = v;
        return true;
    }

    // Only peeks. Optional lengths start with a digit, so a following keyword is not consumed as a
    // time.
    bool NextIsLength() const {
        if (pos_ >= t_.size() || t_[pos_].kind != Token::kWord) {
            return false;
        }
        const std::string& w = t_[pos_].text;
        return !w.empty() && std::isdigit(static_cast<unsigned char>(w[0]));
    }

    // Skips a balanced { ... } block.
    bool SkipBlock() {
        const int line = Line();
        if (!AtPunct('{')) {
            return Fail(line, "'{' expected");
        }
        int depth = 0;
        while (pos_ < t_.size()) {
            if (AtPunct('{')) {
                ++depth;
            } else if (AtPunct('}')) {
                if (--depth == 0) {
                    ++pos_;
                    return true;
                }
            }
            ++pos_;
        }
        return Fail(line, "'{' without '}'");
    }

    // CD_TEXT { LANGUAGE_MAP { ... } LANGUAGE n { TITLE "..." PERFORMER "..." ... } }
    bool CdText(std::string* title, std::string* performer) {
        const int line = Line();
        ++pos_;  // CD_TEXT
        if (!AtPunct('{')) {
            return Fail(line, "CD_TEXT needs a block");
        }
        ++pos_;
        bool firstLanguage = true;
        while (!AtPunct('}')) {
            if (pos_ >= t_.size()) {
                return Fail(line, "CD_TEXT block without '}'");
            }
            if (AtWord("LANGUAGE_MAP")) {
                ++pos_;
                if (!SkipBlock()) {
                    return false;
                }
            } else if (AtWord("LANGUAGE")) {
                ++pos_;
                int64_t n = 0;
                // The language number is only checked for being decimal. It does not choose the
                // language.
                if (pos_ >= t_.size() || !ParseNumber(t_[pos_].text, &n)) {
                    return Fail(Line(), "LANGUAGE needs a number");
                }
                ++pos_;
                if (!Language(firstLanguage ? title : nullptr,
                              firstLanguage ? performer : nullptr)) {
                    return false;
                }
                firstLanguage = false;
            } else {
                return Fail(Line(), "unknown CD_TEXT entry " + t_[pos_].text);
            }
        }
        ++pos_;
        return true;
    }

    // Null targets read every item but store nothing.
    bool Language(std::string* title, std::string* performer) {
        const int line = Line();
        if (!AtPunct('{')) {
            return Fail(line, "LANGUAGE needs a block");
        }
        ++pos_;
        while (!AtPunct('}')) {
            if (pos_ >= t_.size()) {
                return Fail(line, "LANGUAGE block without '}'");
            }
            if (t_[pos_].kind != Token::kWord) {
                return Fail(Line(), "CD_TEXT item expected");
            }
            const std::string key = t_[pos_++].text;
            // A key followed by '{' is a binary item and is skipped whole. Every other key must
            // have a quoted value, even when that value is not kept.
            if (AtPunct('{')) {
                if (!SkipBlock()) {  // binary items: TOC_INFO1, SIZE_INFO, GENRE ...
                    return false;
                }
                continue;
            }
            std::string value;
            if (!TakeString(&value, key.c_str())) {
                return false;
            }
            // Only TITLE and PERFORMER are kept, after passing through RepairSheetText. Any other
            // key's text is read and dropped.
            if (title != nullptr && EqualsNoCase(key, "TITLE")) {
                *title = RepairSheetText(value);
            } else if (performer != nullptr && EqualsNoCase(key, "PERFORMER")) {
                *performer = RepairSheetText(value);
            }
        }
        ++pos_;
        return true;
    }

    // Pieces whose length was left open are stored as -1 and add nothing. That makes this sum the
    // frames known so far, which a START without a time uses.
    int64_t TrackFrames(const SheetTrack& t) const {
        int64_t sum = 0;
        for (const SheetTrack::Piece& p : t.pieces) {
            sum += p.frames < 0 ? 0 : p.frames;
        }
        return sum;
    }

    bool NeedTrack(const std::string& what, int line) {
        if (Track() == nullptr) {
            return Fail(line, what + " before TRACK");
        }
        return true;
    }

    // Statements are matched by word without regard to case. Track flags and disc-type words carry
    // nothing kept and are simply consumed.
    bool Statement() {
        const Token& tok = t_[pos_];
        const int line = tok.line;
        if (tok.kind != Token::kWord) {
            return Fail(line, "unexpected " + tok.text);
        }
        const std::string w = tok.text;
        if (EqualsNoCase(w, "CD_DA") || EqualsNoCase(w, "CD_ROM") || EqualsNoCase(w, "CD_ROM_XA") ||
            EqualsNoCase(w, "CD_I") || EqualsNoCase(w, "COPY") || EqualsNoCase(w, "PRE_EMPHASIS") ||
            EqualsNoCase(w, "TWO_CHANNEL_AUDIO") || EqualsNoCase(w, "FOUR_CHANNEL_AUDIO")) {
            ++pos_;
            return true;
        }
        if (EqualsNoCase(w, "NO")) {
            ++pos_;
            if (!AtWord("COPY") && !AtWord("PRE_EMPHASIS")) {
                return Fail(line, "NO must be followed by COPY or PRE_EMPHASIS");
            }
            ++pos_;
            return true;
        }
        if (EqualsNoCase(w, "CATALOG") || EqualsNoCase(w, "ISRC")) {
            ++pos_;
            std::string ignored;
            return TakeString(&ignored, w.c_str());
        }
        // Before the first TRACK, CD_TEXT belongs to the disc. After one, it belongs to that
        // track, and only until its START or PREGAP.
        if (EqualsNoCase(w, "CD_TEXT")) {
            SheetTrack* t = Track();
            if (t != nullptr && startSeen_) {
                return Fail(line, "CD_TEXT after the track's data");
            }
            return t ? CdText(&t->title, &t->performer) : CdText(&out_->title, &out_->performer);
        }
        // TRACK is handled before NeedTrack because it is what creates a track.
        if (EqualsNoCase(w, "TRACK")) {
            return TrackStatement(line);
        }
        if (!NeedTrack(w, line)) {
            return false;
        }
        SheetTrack* t = Track();
        if (EqualsNoCase(w, "PREGAP")) {
            ++pos_;
            int64_t frames = 0;
            if (!TakeLength(&frames, "PREGAP")) {
                return false;
            }
            // The time is read before the position check, so a bad time is reported first. PREGAP
            // may come only as a track's first piece.
            if (!t->pieces.empty() || startSeen_) {
                return Fail(line, "PREGAP must come first in a track");
            }
            // The pregap becomes a silent piece with an empty file name, and index 1 is placed at
            // its end. PREGAP 00:02:00 therefore puts index 1 at 150 sectors' worth of frames.
            t->pieces.push_back({{}, SampleFormat::kRawBigEndian, 0, frames, line});
            return SetStart(t, frames, line);
        }
        if (EqualsNoCase(w, "SILENCE") || EqualsNoCase(w, "ZERO")) {
            ++pos_;
            if (EqualsNoCase(w, "ZERO")) {
                for (const TocMode& m : kTocModes) {  // optional data mode
                    if (AtWord(m.name)) {
                        ++pos_;
                        break;
                    }
                }
                for (const char* s : kSubChannelModes) {
                    if (AtWord(s)) {
                        ++pos_;
                        break;
                    }
                }
            }
            int64_t frames = 0;
            if (!TakeLength(&frames, w.c_str())) {
                return false;
            }
            t->pieces.push_back({{}, SampleFormat::kRawBigEndian, 0, frames, line});
            return true;
        }
        if (EqualsNoCase(w, "FILE") || EqualsNoCase(w, "AUDIOFILE") ||
            EqualsNoCase(w, "DATAFILE")) {
            return FilePiece(t, line, EqualsNoCase(w, "DATAFILE"));
        }
        // START without a time marks the end of the pieces read so far. Either way, SetStart
        // enforces one per track.
        if (EqualsNoCase(w, "START")) {
            ++pos_;
            int64_t frames = TrackFrames(*t);
            if (NextIsLength() && !TakeLength(&frames, "START")) {
                return false;
            }
            return SetStart(t, frames, line);
        }
        if (EqualsNoCase(w, "INDEX")) {
            ++pos_;
            int64_t frames = 0;
            if (!TakeLength(&frames, "INDEX")) {
                return false;
            }
            // The track already holds index 1, so the first INDEX gets number 2. 99 entries are
            // the limit.
            if (t->indexes.size() >= 99) {
                return Fail(line, "too many INDEX lines");
            }
            t->indexes.push_back({static_cast<int>(t->indexes.size()) + 1, frames});
            return true;
        }
        return Fail(line, "unknown statement " + w);
    }

    // The list is replaced by a single index 1 at frames, which drops any INDEX read before this
    // START.
    bool SetStart(SheetTrack* t, int64_t frames, int line) {
        if (startSeen_) {
            return Fail(line, "a second START or PREGAP in one track");
        }
        // Positions given as a plain sample count must fall on a sector boundary.
        if (frames % kFramesPerSector != 0) {
            return Fail(line, "START must be a whole sector");
        }
        startSeen_ = true;
        t->indexes.clear();
        t->indexes.push_back({1, frames});
        return true;
    }

    bool TrackStatement(int line) {
        ++pos_;
        if (pos_ >= t_.size()) {
            return Fail(line, "TRACK needs a mode");
        }
        const TocMode* mode = nullptr;
        // The mode word is compared by text alone, and the last matching entry wins.
        for (const TocMode& m : kTocModes) {
            if (EqualsNoCase(t_[pos_].text, m.name)) {
                mode = &m;
            }
        }
        if (mode == nullptr) {
            return Fail(line, "unknown TRACK mode " + t_[pos_].text);
        }
        ++pos_;
        for (const char* s : kSubChannelModes) {
            if (AtWord(s)) {
                ++pos_;
            }
        }
        // The previous track is checked only now that a new one starts. ParseTocFile checks the
        // last track itself.
        if (!CloseTrack()) {
            return false;
        }
        auto& tracks = out_->files.back().tracks;
        if (tracks.size() == static_cast<size_t>(kMaxTracks)) {
            return Fail(line, "more than 99 tracks");
        }
        SheetTrack t;
        // Tracks are numbered by position from 1. Each starts with index 1 at frame 0 until START
        // or PREGAP moves it.
        t.number = static_cast<int>(tracks.size()) + 1;
        t.audio = mode->audio;
        t.sectorBytes = mode->sectorBytes;
        t.line = line;
        t.indexes.push_back({1, 0});
        tracks.push_back(std::move(t));
        startSeen_ = false;
        return true;
    }

    bool CloseTrack() {
        SheetTrack* t = Track();
        if (t != nullptr && t->pieces.empty()) {
            return Fail(t->line, "TRACK " + std::to_string(t->number) + " has no data");
        }
        return true;
    }

    // FILE|AUDIOFILE "name" [#offset] start [length];  DATAFILE "name" [#offset] [length]
    bool FilePiece(SheetTrack* t, int line, bool data) {
        ++pos_;
        std::string name;
        if (!TakeString(&name, data ? "DATAFILE" : "FILE")) {
            return false;
        }
        if (name.empty()) {
            return Fail(line, "FILE names no file");
        }
        if (data == t->audio) {
            return Fail(line, data ? "DATAFILE in an audio track" : "FILE in a data track");
        }
        SheetTrack::Piece p;
        p.line = line;
        p.file = internal::SheetFilePath(folder_, name);
        // The extension is lowercased so ".WAV" and ".Flac" count as sound files. Every other file
        // is read as raw big-endian samples.
        std::string ext = p.file.extension().string();
        for (char& c : ext) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        p.format = (ext == ".wav" || ext == ".flac") ? SampleFormat::kSoundFile
                                                     : SampleFormat::kRawBigEndian;
        uint64_t byteOffset = 0;
        if (pos_ < t_.size() && t_[pos_].kind == Token::kWord && !t_[pos_].text.empty() &&
            t_[pos_].text[0] == '#') {
            int64_t v = 0;
            if (!ParseNumber(std::string_view(t_[pos_].text).substr(1), &v)) {
                return Fail(line, "bad byte offset " + t_[pos_].text);
            }
            // A '#' byte offset is allowed only for raw files, since a sound file is addressed by
            // samples.
            if (p.format == SampleFormat::kSoundFile) {
                return Fail(line, "a byte offset cannot apply to a sound file");
            }
            byteOffset = static_cast<uint64_t>(v);
            ++pos_;
        }
        int64_t start = 0;
        if (!data && !TakeLength(&start, "FILE")) {
            return false;
        }
        int64_t length = -1;
        if (NextIsLength() && !TakeLength(&length, "FILE")) {
            return false;
        }
        if (data) {
            // Data lengths count sectors of the track's mode; kept as frames of the disc.
            p.offset = byteOffset;
            p.frames = length;
        } else {
            // Raw audio holds 4 bytes per stereo 16-bit sample, so "#100 588" starts at byte 100 +
            // 588*4 = 2452. A sound file keeps the start as a sample count. An absent length stays
            // -1.
            p.offset = p.format == SampleFormat::kSoundFile
                           ? static_cast<uint64_t>(start)
                           : byteOffset + static_cast<uint64_t>(start) * 4;
            p.frames = length;
        }
        t->pieces.push_back(std::move(p));
        return true;
    }

    // References the caller's tokens, which must outlive the parser.
    const std::vector<Token>& t_;
    std::filesystem::path folder_;
    DiscSheet* out_;
    SheetError* error_;
    size_t pos_ = 0;
    bool startSeen_ = false;
};

}  // namespace

// StartSheet may point error at the local scratch record, so failures can always be written even
// when the caller passed none.
bool ParseTocFile(std::string_view text, const std::filesystem::path& folder, DiscSheet* out,
                  SheetError* error) {
    SheetError scratch;
    std::vector<Token> tokens;
    if (!internal::StartSheet(text, true, out, &error, &scratch, &tokens)) {
        return false;
    }
    TocParser parser(tokens, folder, out, error);
    if (!parser.Run()) {
        return false;
    }
    // The last track must hold something, as every earlier one.
    const auto& tracks = out->files.back().tracks;
    // Run guarantees at least one track, so back() is valid. CloseTrack only runs when another
    // TRACK follows, so the final track's pieces are checked here.
    if (tracks.back().pieces.empty()) {
        error->line = tracks.back().line;
        error->message = "TRACK " + std::to_string(tracks.back().number) + " has no data";
        return false;
    }
    return true;
}

}  // namespace player
