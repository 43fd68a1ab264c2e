/*
 * Parses the comma form of a model record into a ModelSpec, formats it back, builds the answer
 * bytes and derives block sizes from its exponents. The optional fields only form a suffix:
 * formatting and building stop at the first missing extension or exponent pair, so a spec with a
 * type but no exponents loses its type in both outputs. Parsing fills exactly the fields the text
 * gives, leaving the rest empty.
 */
#include "model_record.h"

#include <charconv>

namespace devsim {

namespace {

constexpr uint64_t kDefaultInternalBlock = 4096;
constexpr uint64_t kDefaultCardBlock = 0x4000;

// Every separator yields a field, so empty fields survive: "a,,b" gives three parts and "," gives
// two empty ones, which the count and length checks then refuse.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        size_t p = text.find(sep);
        out.push_back(text.substr(0, p));
        if (p == std::string_view::npos)
            return out;
        text.remove_prefix(p + 1);
    }
}

bool Fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

bool ParseExponent(std::string_view text, int8_t& out) {
    int v = 0;
    // Parsing into an int and range-checking afterwards refuses "200" instead of wrapping it;
    // "+5", "" and "5x" fail because from_chars takes no plus sign and must consume the whole
    // text.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || v < -128 ||
        v > 127) {
        return false;
    }
    out = static_cast<int8_t>(v);
    return true;
}

// Read the way the PC reads the record, so that its size estimates and the emulator's
// accounting agree: 0 or 32 and above leave the default, a negative exponent means 1 byte.
uint64_t BlockFromExponent(std::optional<int8_t> e, uint64_t fallback) {
    // E.g. 12 gives 4096, 15 gives 32768, -3 gives 1, and 0 or 40 give the fallback.
    if (!e || *e == 0 || *e >= 32)
        return fallback;
    if (*e < 0)
        return 1;
    return uint64_t{1} << *e;
}

}  // namespace

std::optional<ModelSpec> ParseModelSpec(std::string_view text, std::string* why) {
    auto f = Split(text, ',');
    if (f.size() < 3 || f.size() > 6) {
        Fail(why, "a model record needs MODEL,FLAG,SECOND[,EXTENSION[,INTEXP:CARDEXP[,TYPE]]]");
        return std::nullopt;
    }
    ModelSpec s;
    // The ModelSpec defaults are filled in, so they are cleared here; otherwise "MV820,ON,0102"
    // would come back with the default extension, exponents and type.
    s.extension.reset();
    s.internalExponent.reset();
    s.cardExponent.reset();
    s.type.reset();
    if (f[0].size() != 5) {
        Fail(why, "MODEL must be 5 characters (prefix and number, e.g. MV820)");
        return std::nullopt;
    }
    if (f[1].size() != 2) {
        Fail(why, "FLAG must be 2 characters (ON or OF)");
        return std::nullopt;
    }
    if (f[2].size() != 4) {
        Fail(why, "SECOND must be 4 characters (e.g. 0102)");
        return std::nullopt;
    }
    s.model = f[0];
    s.flag = f[1];
    s.second = f[2];
    if (f.size() > 3) {
        if (f[3].size() != 5) {
            Fail(why, "EXTENSION must be 5 characters (e.g. MV820)");
            return std::nullopt;
        }
        s.extension = std::string(f[3]);
    }
    if (f.size() > 4) {
        auto e = Split(f[4], ':');
        int8_t a = 0, b = 0;
        // "12" or "12:15:3" fails on the part count before either number is read.
        if (e.size() != 2 || !ParseExponent(e[0], a) || !ParseExponent(e[1], b)) {
            Fail(why, "block exponents must be INTEXP:CARDEXP, each -128..127");
            return std::nullopt;
        }
        s.internalExponent = a;
        s.cardExponent = b;
    }
    if (f.size() > 5) {
        if (f[5].size() != 2) {
            Fail(why, "TYPE must be 2 characters (ST or SW)");
            return std::nullopt;
        }
        s.type = std::string(f[5]);
    }
    return s;
}

std::string FormatModelSpec(const ModelSpec& s) {
    std::string out = s.model;
    auto field = [&out](std::string_view f) {
        out += ',';
        out += f;
    };
    field(s.flag);
    field(s.second);
    if (!s.extension)
        return out;
    field(*s.extension);
    if (!s.internalExponent || !s.cardExponent)
        return out;
    // to_string receives the int8_t promoted to int, so 12 is written as "12", not as a character.
    field(std::to_string(*s.internalExponent));
    out += ':';
    out += std::to_string(*s.cardExponent);
    if (s.type)
        field(*s.type);
    return out;
}

std::vector<uint8_t> BuildModelRecord(const ModelSpec& s) {
    std::vector<uint8_t> r;
    auto add = [&r](std::string_view t) { r.insert(r.end(), t.begin(), t.end()); };
    add(s.model);
    add(" ");
    add(s.flag);
    add(" ");
    add(s.second);
    add(" ");
    if (!s.extension)
        return r;
    add(*s.extension);
    add(" ");
    if (!s.internalExponent || !s.cardExponent)
        return r;
    // The exponents go in as raw signed bytes (-1 becomes 0xFF), then the zero at offset 22; the
    // record thus ends at 14, 20, 23 or 25 bytes.
    r.push_back(static_cast<uint8_t>(*s.internalExponent));
    r.push_back(static_cast<uint8_t>(*s.cardExponent));
    r.push_back(0);
    if (s.type)
        add(*s.type);
    return r;
}

uint64_t InternalBlockSize(const std::optional<ModelSpec>& spec) {
    return BlockFromExponent(spec ? spec->internalExponent : std::nullopt, kDefaultInternalBlock);
}

uint64_t CardBlockSize(const std::optional<ModelSpec>& spec) {
    return BlockFromExponent(spec ? spec->cardExponent : std::nullopt, kDefaultCardBlock);
}

}  // namespace devsim
