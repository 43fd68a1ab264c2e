// The model record in both parsers, the model generation and the capability check.
#include "session/model_info.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "test_files.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

using testing::FileWith;

// A record as the dictionary sends it: "MV820 ON 0102 MV820 " + exponents + 0 + type.
std::string Record(const std::string& head, const std::string& ext = "", std::string exponents = "",
                   const std::string& type = "") {
    // Builds the head, then the extension plus one space, then the exponent bytes plus one NUL,
    // then the type. Empty parts add nothing, not even their separator. For example, Record("MV820
    // ON 0102 ", "MV820", "\x0C\x0F", "SW") gives 14 + 6 + 3 + 2 = 25 bytes.
    std::string r = head;
    if (!ext.empty())
        r += ext + " ";
    // A caller that needs a zero exponent byte passes std::string("\x0C\x00", 2). A plain literal
    // would end at its embedded NUL and lose the second byte.
    if (!exponents.empty())
        r += exponents + std::string(1, '\0');
    r += type;
    return r;
}

// Values no record sets, to see which fields a parse leaves alone.
ModelInfo Marked() {
    ModelInfo m;
    m.modelNumber = 1;
    m.secondNumber = 2;
    m.onOff = 0;
    m.internalBlockSize = 111;
    m.cardBlockSize = 222;
    m.modelType = 3;
    return m;
}

// expect is compared only when at least one parser succeeds. Rows where both fail leave it
// default-built and unchecked.
struct RecordCase {
    const char* name;
    std::string record;
    bool strictOk;
    bool lenientOk;
    ModelInfo expect;  // after a successful strict parse (lenient where strict fails)
};

class ModelRecord : public ::testing::Test {
  protected:
    // Setup creates no file at this path; LenientParseLogsNothing relies on the path staying
    // absent unless a parse writes to it.
    void SetUp() override { logPath_ = testsupport::ScratchDir("modellog") / "log.txt"; }
    std::filesystem::path logPath_;
};

TEST_F(ModelRecord, ParsersTable) {
    auto info = [](int number, int second, int flag, std::uint32_t internal, std::uint32_t card,
                   int type) {
        ModelInfo m;
        m.modelNumber = number;
        m.secondNumber = second;
        m.onOff = flag;
        m.internalBlockSize = internal;
        m.cardBlockSize = card;
        m.modelType = type;
        return m;
    };
    // This is the 14-byte head shared by the extended cases: a five-character model, a space, a
    // two-letter flag, a space, four digits and a space.
    const std::string full = "MV820 ON 0102 ";
    // Worked rows: the second exponent byte sets the card size to 2 raised to its value, so 0x0F
    // gives 32768 and 0x0C gives 4096, while a zero byte gives 0 and 0xF0 gives 1. The internal
    // size comes out 4096 whether the first byte is 0x0C or 0x0D, and a first byte of 0x20 leaves
    // both sizes unchanged. An extension's number replaces the head's, so MV700 with MV820 yields
    // 820.
    const RecordCase cases[] = {
        // 14 bytes: number, flag and second number; the rest stays.
        {"head only", "MV904 ON 0102 ", true, true, info(904, 102, 1, 111, 222, 3)},
        {"lower-case prefix and flag", "mv123 of 0007 ", true, true, info(123, 7, 0, 111, 222, 3)},
        {"complete", Record(full, "MV820", "\x0C\x0F", "SW"), true, true,
         info(820, 102, 1, 4096, 32768, 5)},
        {"extension replaces the number", Record("MV700 ON 0102 ", "MV820"), true, true,
         info(820, 102, 1, 111, 222, 3)},
        {"internal exponent is never taken", Record(full, "MV820", "\x0D\x0C", "ST"), true, true,
         info(820, 102, 1, 4096, 4096, 4)},
        {"card exponent 0 gives 0", Record(full, "MV820", std::string("\x0C\x00", 2), "XX"), true,
         true, info(820, 102, 1, 4096, 0, 3)},
        {"negative exponent gives 1", Record(full, "MV820", "\x0C\xF0", "SW"), true, true,
         info(820, 102, 1, 4096, 1, 5)},
        {"exponent 32 stops before the sizes", Record(full, "MV820", "\x20\x0C", "SW"), true, true,
         info(820, 102, 1, 111, 222, 3)},
        {"no type after the exponents", Record(full, "MV820", "\x0C\x0F"), true, true,
         info(820, 102, 1, 4096, 32768, 3)},
        {"flag XX: lenient takes ON", "MV820 XX 0102 ", false, true,
         info(820, 102, 1, 111, 222, 3)},
        {"second number 0: lenient takes 102", "MV820 ON 0000 ", false, true,
         info(820, 102, 1, 111, 222, 3)},
        {"no digits count as 0", "MVabc ON 0102 ", true, true, info(0, 102, 1, 111, 222, 3)},
        {"wrong prefix", "AB820 ON 0102 ", false, false, {}},
        {"extension without prefix", Record(full, "XY820"), false, false, {}},
        {"too short for the prefix", "M", false, false, {}},
        {"empty", "", false, false, {}},
    };
    // Each parser gets its own file and its own Marked() record, so the lenient parse starts at
    // the beginning of the record and from the same untouched values as the strict one.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQuorinLibLog log(logPath_);
        ModelInfo strict = Marked();
        auto f1 = FileWith(c.record);
        EXPECT_EQ(ParseModelStrict(f1.get(), strict, log), c.strictOk);
        ModelInfo lenient = Marked();
        auto f2 = FileWith(c.record);
        EXPECT_EQ(ParseModelLenient(f2.get(), lenient), c.lenientOk);
        // Rows that the strict parser rejects but the lenient one accepts, such as flag XX or
        // second number 0000, are checked against the lenient result.
        const ModelInfo& got = c.strictOk ? strict : lenient;
        if (c.strictOk || c.lenientOk) {
            EXPECT_EQ(got.modelNumber, c.expect.modelNumber);
            EXPECT_EQ(got.secondNumber, c.expect.secondNumber);
            EXPECT_EQ(got.onOff, c.expect.onOff);
            EXPECT_EQ(got.internalBlockSize, c.expect.internalBlockSize);
            EXPECT_EQ(got.cardBlockSize, c.expect.cardBlockSize);
            EXPECT_EQ(got.modelType, c.expect.modelType);
        }
        // Where both parsers accept, their results must agree at least on the model number and the
        // card block size.
        if (c.strictOk && c.lenientOk) {
            EXPECT_EQ(lenient.modelNumber, strict.modelNumber);
            EXPECT_EQ(lenient.cardBlockSize, strict.cardBlockSize);
        }
    }
}

TEST_F(ModelRecord, StrictParseLogsWhatItRead) {
    CQuorinLibLog log(logPath_);
    ModelInfo m;
    auto f = FileWith(Record("MV820 ON 0102 ", "MV821", "\x0D\x0F", "SW"));
    ASSERT_TRUE(ParseModelStrict(f.get(), m, log));
    // The log is written in Shift-JIS, so the expected UTF-8 text is converted before the bytes
    // are compared. The first line carries one byte past the 14-byte head, the M of the extension.
    // The block-size line shows 8192 for the first exponent 0x0D (2 to the 13th) and 32768 for
    // 0x0F.
    std::string expected = plat::Utf8ToShiftJis(
        "機種情報：MV820 ON 0102 M\r\n"
        "機種情報拡張：MV821\r\n"
        "ブロックサイズ：本体：8192 SD：32768\r\n"
        "モデルタイプ：SW\r\n");
    EXPECT_EQ(testing::ReadFileBytes(logPath_), expected);
    EXPECT_EQ(m.internalBlockSize, 4096u);  // the log names the computed value only
}

TEST_F(ModelRecord, LenientParseLogsNothing) {
    CQuorinLibLog log(logPath_);
    ModelInfo m;
    auto f = FileWith(Record("MV820 ON 0102 ", "MV821", "\x0D\x0F", "SW"));
    ASSERT_TRUE(ParseModelLenient(f.get(), m));
    EXPECT_FALSE(std::filesystem::exists(logPath_));
}

// The rows mark the edges: 0 and 1 fall back to the given default, 2 and 0x80000000 (2 to the
// 31st) are kept, and 0x80000001 falls back again.
TEST(ModelBlockSizes, OutOfRangeSizesFallBack) {
    EXPECT_EQ(UsableBlockSize(0, kDefaultCardBlockSize), kDefaultCardBlockSize);
    EXPECT_EQ(UsableBlockSize(1, kDefaultInternalBlockSize), kDefaultInternalBlockSize);
    EXPECT_EQ(UsableBlockSize(2, kDefaultCardBlockSize), 2u);
    EXPECT_EQ(UsableBlockSize(0x80000000u, kDefaultCardBlockSize), 0x80000000u);
    EXPECT_EQ(UsableBlockSize(0x80000001u, kDefaultCardBlockSize), kDefaultCardBlockSize);
}

// Without a type the number decides: 904 gives 1, while 820 and 150 give 5. A type wins over the
// number, with ST giving 4 for 820 and SW giving 5 for 904.
TEST(ModelGeneration, TypeFirstThenNumberClass) {
    EXPECT_EQ(ModelGeneration(904, kModelTypeNone), 1);
    EXPECT_EQ(ModelGeneration(820, kModelTypeNone), 5);
    EXPECT_EQ(ModelGeneration(150, kModelTypeNone), 5);
    EXPECT_EQ(ModelGeneration(820, kModelTypeSt), 4);
    EXPECT_EQ(ModelGeneration(904, kModelTypeSw), 5);
}

TEST(SendAllowed, CapabilityTable) {
    const struct {
        const char* key;
        int number;
        int flag;
        int type;
        bool allowed;
    } cases[] = {
        // A model without class and type: column 9 (ON) or 8 (OFF).
        {"ZZONX", 820, 1, kModelTypeNone, true},
        {"ZZONX", 820, 0, kModelTypeNone, false},
        {"ZZOFF", 820, 1, kModelTypeNone, true},
        {"ZZOFF", 820, 0, kModelTypeNone, true},
        // MV904 selects column 1 whatever its flag says.
        {"ZZONX", 904, 1, kModelTypeNone, false},
        {"ZZOFF", 904, 0, kModelTypeNone, false},
        // The model type overrides the number class: ST gives column 7 / 6, SW 9 / 8.
        {"ZZONX", 904, 1, kModelTypeSt, true},
        {"ZZONX", 820, 0, kModelTypeSt, false},
        {"ZZOFF", 820, 0, kModelTypeSt, true},
        {"ZZONX", 904, 1, kModelTypeSw, true},
        {"ZZONX", 820, 0, kModelTypeSw, false},
        // Keys: the first five characters, any case.
        {"zzonx1", 820, 1, kModelTypeNone, true},
        {"ZzOfFabc", 820, 0, kModelTypeNone, true},
        {"ZZON", 820, 1, kModelTypeNone, false},
        {"END", 820, 1, kModelTypeNone, false},
        {"AB123", 820, 1, kModelTypeNone, false},
        {"", 820, 1, kModelTypeNone, false},
    };
    for (const auto& c : cases) {
        // The failure message names the key, model, flag and type, so a failing row can be told
        // apart from the others in the table.
        EXPECT_EQ(IsSendAllowed(c.key, c.number, c.flag, c.type), c.allowed)
            << c.key << " MV" << c.number << " flag " << c.flag << " type " << c.type;
    }
}

}  // namespace
}  // namespace sonabrix
