#include "session/model_info.h"

#include <array>
#include <cctype>
#include <cstring>

#include "base/text_cut.h"

namespace sonabrix {
namespace {

constexpr char kFamilyPrefix[] = "MV";
constexpr long kExtensionOffset = 14;
constexpr long kExponentOffset = 20;
constexpr long kModelTypeOffset = 23;
constexpr int kFirstLine = 16;     // fgets buffer: at most 15 bytes (offsets 0..14)
constexpr int kExtensionLine = 6;  // at most 5 bytes ("MV" and three digits)
constexpr int kModelTypeLine = 3;  // at most 2 bytes

// The `width` bytes at `offset` of a line read into a zero-filled buffer (shorter when the
// line ends earlier).
std::string Field(const char* line, std::size_t lineSize, std::size_t offset, std::size_t width) {
    std::string out;
    for (std::size_t i = offset; i < offset + width && i < lineSize && line[i] != '\0'; ++i)
        out += line[i];
    return out;
}

// The number of the field's leading decimal digits; 0 when there are none.
int LeadingNumber(std::string_view field) {
    int n = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::uint32_t BlockSizeOf(std::int8_t exponent) {
    if (exponent == 0)
        return 0;
    if (exponent < 0)
        return 1;
    return std::uint32_t{1} << exponent;
}

enum class Variant { Strict, Lenient };

bool ParseModel(std::FILE* file, ModelInfo& info, Variant variant, CQuorinLibLog* log) {
    if (!file)
        return false;
    std::rewind(file);
    char line[kFirstLine] = {};
    if (!std::fgets(line, sizeof line, file) || !StartsWithNoCase(line, kFamilyPrefix))
        return false;
    int modelNumber = LeadingNumber(Field(line, sizeof line, 2, 3));
    int secondNumber = LeadingNumber(Field(line, sizeof line, 9, 4));
    std::string flag = Field(line, sizeof line, 6, 2);
    int onOff = 1;
    if (variant == Variant::Strict) {
        if (secondNumber == 0)
            return false;
        if (EqualsNoCase(flag, "ON"))
            onOff = 1;
        else if (EqualsNoCase(flag, "OF"))
            onOff = 0;
        else
            return false;
        log->LogFormat("機種情報：%s\n", line);
    } else {
        if (secondNumber == 0)
            secondNumber = kFallbackSecondNumber;
        onOff = EqualsNoCase(flag, "OF") ? 0 : 1;
    }
    info.modelNumber = modelNumber;
    info.secondNumber = secondNumber;
    info.onOff = onOff;

    // From here on a record that simply ends keeps what was read.
    char extension[kExtensionLine] = {};
    if (std::fseek(file, kExtensionOffset, SEEK_SET) != 0 ||
        !std::fgets(extension, sizeof extension, file))
        return true;
    if (!StartsWithNoCase(extension, kFamilyPrefix))
        return false;
    info.modelNumber = LeadingNumber(Field(extension, sizeof extension, 2, 3));
    if (log)
        log->LogFormat("機種情報拡張：%s\n", extension);

    unsigned char exponents[3] = {};
    if (std::fseek(file, kExponentOffset, SEEK_SET) != 0 ||
        std::fread(exponents, 1, sizeof exponents, file) == 0)
        return true;
    auto internalExp = static_cast<std::int8_t>(exponents[0]);
    auto cardExp = static_cast<std::int8_t>(exponents[1]);
    if (internalExp >= 32 || cardExp >= 32)
        return true;
    std::uint32_t internalSize = BlockSizeOf(internalExp);
    std::uint32_t cardSize = BlockSizeOf(cardExp);
    info.cardBlockSize = cardSize;
    // The dictionary's internal memory is counted in 4096-byte blocks whatever it reports.
    info.internalBlockSize = kDefaultInternalBlockSize;
    if (log)
        log->LogFormat("ブロックサイズ：本体：%d SD：%d\n", static_cast<int>(internalSize),
                       static_cast<int>(cardSize));

    char type[kModelTypeLine] = {};
    if (std::fseek(file, kModelTypeOffset, SEEK_SET) != 0 || !std::fgets(type, sizeof type, file))
        return true;
    if (EqualsNoCase(type, "ST"))
        info.modelType = kModelTypeSt;
    else if (EqualsNoCase(type, "SW"))
        info.modelType = kModelTypeSw;
    if (log)
        log->LogFormat("モデルタイプ：%s\n", type);
    return true;
}

// --- Model classes ---------------------------------------------------------------------------
// The maker's model numbers fall into classes that fix the capability column whatever the
// flag says, and into generations. Only the models this program has met are listed; every
// other number keeps the column of its flag and counts as the current generation.

struct NumberClass {
    int first;
    int last;
    int value;
};

// Single numbers and short ranges with a column of their own.
constexpr NumberClass kColumnClasses[] = {
    {904, 904, 1},  // MV904: first generation, ON
};

// Numbers 101 to 279 by class: 0, 1, 2, 3 select columns 3, 4, 5, 7; 4 keeps the column.
constexpr int kClassTableFirst = 101;
constexpr int kClassTableSize = 179;
constexpr int kKeepColumn = 4;
constexpr int kClassColumns[] = {3, 4, 5, 7};
constexpr std::array<std::uint8_t, kClassTableSize> kClassTable = [] {
    std::array<std::uint8_t, kClassTableSize> table{};
    table.fill(kKeepColumn);
    return table;
}();

constexpr NumberClass kGenerationClasses[] = {
    {904, 904, 1},
};
constexpr int kCurrentGeneration = 5;

// --- Capability table ------------------------------------------------------------------------
// Rows of ten 15-byte fields: the content key, then the verdicts of the nine model classes.

constexpr std::size_t kFieldSize = 15;
constexpr int kColumns = 9;
struct CapabilityRow {
    char key[kFieldSize];
    char verdict[kColumns][kFieldSize];
};
#define OK_ "Send_OK"
#define NG_ "Send_NG"
constexpr CapabilityRow kCapabilityTable[] = {
    {"ZZONX", {NG_, NG_, NG_, NG_, NG_, NG_, OK_, NG_, OK_}},
    {"ZZOFF", {NG_, NG_, NG_, NG_, NG_, OK_, OK_, OK_, OK_}},
    {"END", {}},
};
#undef OK_
#undef NG_

// The capability column (1..9) of a model.
int SendColumn(int modelNumber, int onOff, int modelType) {
    int column = onOff == 1 ? 9 : 8;
    bool classed = false;
    for (const NumberClass& c : kColumnClasses) {
        if (modelNumber >= c.first && modelNumber <= c.last) {
            column = c.value;
            classed = true;
            break;
        }
    }
    if (!classed && modelNumber >= kClassTableFirst &&
        modelNumber < kClassTableFirst + kClassTableSize) {
        int cls = kClassTable[modelNumber - kClassTableFirst];
        if (cls != kKeepColumn)
            column = kClassColumns[cls];
    }
    if (modelType == kModelTypeSt)
        column = onOff == 1 ? 7 : 6;
    else if (modelType == kModelTypeSw)
        column = onOff == 1 ? 9 : 8;
    return column;
}

// The first five characters of both keys, ignoring case; a key ends at its end or a zero.
bool KeyMatches(std::string_view key, const char* rowKey) {
    for (std::size_t i = 0; i < 5; ++i) {
        char a = i < key.size() ? key[i] : '\0';
        char b = rowKey[i];
        if (std::toupper(static_cast<unsigned char>(a)) !=
            std::toupper(static_cast<unsigned char>(b)))
            return false;
        if (a == '\0')
            return true;
    }
    return true;
}

}  // namespace

std::string ModelInfo::Name() const {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", kFamilyPrefix, modelNumber);
    return name;
}

std::uint32_t UsableBlockSize(std::uint32_t size, std::uint32_t fallback) {
    return size >= 2 && size <= 0x80000000u ? size : fallback;
}

bool ParseModelStrict(std::FILE* file, ModelInfo& info, CQuorinLibLog& log) {
    return ParseModel(file, info, Variant::Strict, &log);
}

bool ParseModelLenient(std::FILE* file, ModelInfo& info) {
    return ParseModel(file, info, Variant::Lenient, nullptr);
}

int ModelGeneration(int modelNumber, int modelType) {
    if (modelType != kModelTypeNone)
        return modelType;
    for (const NumberClass& c : kGenerationClasses) {
        if (modelNumber >= c.first && modelNumber <= c.last)
            return c.value;
    }
    return kCurrentGeneration;
}

bool IsSendAllowed(std::string_view key, int modelNumber, int onOff, int modelType) {
    int column = SendColumn(modelNumber, onOff, modelType);
    for (const CapabilityRow& row : kCapabilityTable) {
        if (std::strcmp(row.key, "END") == 0)
            break;
        if (KeyMatches(key, row.key))
            return std::strcmp(row.verdict[column - 1], "Send_OK") == 0;
    }
    return false;
}

}  // namespace sonabrix
