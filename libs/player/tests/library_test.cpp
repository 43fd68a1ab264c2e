// The media library file: items survive the program, a rip of the same file replaces its
// item, and a writer that dies mid-change leaves the library as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "player/media_library.h"
#include "testsupport/temp_env.h"

namespace {

using namespace player;

LibraryItem Item(const std::string& url, const std::string& track) {
    LibraryItem item;
    item.attributes[kAttrSourceUrl] = url;
    item.attributes[kAttrLibTrackNumber] = track;
    item.attributes[kAttrSourceDisc] = "2+96+12C+1C2";
    // A title in the ANSI code page is bytes, not UTF-8: kept as they are.
    item.attributes[kAttrLibTitle] = std::string("\xBA\xEC\xB6\xB9\0x", 6);
    return item;
}

TEST(MediaLibrary, ItemsSurviveReopenAndSameFileReplacesItsItem) {
    const auto file = testsupport::ScratchDir("lib") / "Media Player" / kLibraryFileName;
    {
        MediaLibrary lib(file);
        int64_t id = 0;
        ASSERT_EQ(lib.Add(Item("/rips/01.wav", "1"), &id), kLibraryOk);
        EXPECT_GT(id, 0);
        ASSERT_EQ(lib.Add(Item("/rips/02.wav", "2")), kLibraryOk);
        ASSERT_EQ(lib.Add(Item("/rips/01.wav", "1")), kLibraryOk);  // ripped again
        LibraryItem noUrl;
        noUrl.attributes[kAttrLibTrackNumber] = "3";
        EXPECT_EQ(lib.Add(noUrl), kLibraryBadItem);
    }
    MediaLibrary again(file);
    std::vector<LibraryItem> items;
    ASSERT_EQ(again.Items(&items), kLibraryOk);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Get(kAttrSourceUrl), "/rips/02.wav");
    EXPECT_EQ(items[1].Get(kAttrLibTitle), std::string("\xBA\xEC\xB6\xB9\0x", 6));
    ASSERT_EQ(again.Query(kAttrLibTrackNumber, "1", &items), kLibraryOk);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Get(kAttrSourceUrl), "/rips/01.wav");
    ASSERT_EQ(again.Remove(items[0].id), kLibraryOk);
    ASSERT_EQ(again.Query(kAttrSourceDisc, "2+96+12C+1C2", &items), kLibraryOk);
    EXPECT_EQ(items.size(), 1u);

    // The file may be switched aside between calls: the next call starts an empty library.
    std::filesystem::rename(file, file.string() + ".aside");
    ASSERT_EQ(again.Items(&items), kLibraryOk);
    EXPECT_TRUE(items.empty());
    ASSERT_EQ(again.Clear(), kLibraryOk);
}

// A process that dies in the middle of a change (its journal left behind) must not leave a
// half-written library: the next open rolls the change back.
TEST(MediaLibrary, WriterKilledMidChangeLeavesTheLibraryWhole) {
    const auto file = testsupport::ScratchDir("crash") / kLibraryFileName;
    MediaLibrary lib(file);
    ASSERT_EQ(lib.Add(Item("/rips/01.wav", "1")), kLibraryOk);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; BEGIN IMMEDIATE;"
                     "DELETE FROM attributes; INSERT INTO items(source_url) VALUES('/x');",
                     nullptr, nullptr, nullptr);
        // Forces the changed pages into the file, as a big change would, then dies.
        sqlite3_exec(db, "PRAGMA cache_size=1; PRAGMA cache_spill=1;", nullptr, nullptr, nullptr);
        sqlite3_db_cacheflush(db);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(file.string() + "-journal"))
        << "the dead writer should leave its journal";

    std::vector<LibraryItem> items;
    ASSERT_EQ(lib.Items(&items), kLibraryOk);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Get(kAttrLibTrackNumber), "1");
    EXPECT_EQ(items[0].Get(kAttrSourceUrl), "/rips/01.wav");
}

TEST(MediaLibrary, LivesInThePlayerDataFolder) {
    const auto root = testsupport::ScratchDir("folder");
    testsupport::UseEnvironmentRoot(root);
    EXPECT_EQ(DefaultLibraryFile(),
              root / "data" / "Microsoft" / "Media Player" / kLibraryFileName);
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_TRUE(DefaultLibraryFile().empty());
    MediaLibrary lib(DefaultLibraryFile());
    EXPECT_EQ(lib.Add(Item("/a.wav", "1")), kLibraryNoFolder);
    testsupport::UseEnvironmentRoot(root);
}

}  // namespace

// A library file that is damaged or not what it seems: cut short, garbage, enormous (a sparse
// 4 GiB file), a link to a library elsewhere, a folder. Calls answer kLibraryError; the file
// is not replaced by an empty library (what is in it may still be saved) and nothing is
// written through a link to a place outside the player's folder.
TEST(MediaLibrary, DamagedOrForeignFilesAreReportedAndLeftAsTheyAre) {
    namespace fs = std::filesystem;
    // A real library with a few items, to cut short and to link to.
    const fs::path goodDir = testsupport::ScratchDir("good-lib");
    const fs::path good = goodDir / kLibraryFileName;
    {
        MediaLibrary lib(good);
        for (int i = 1; i <= 40; ++i)
            ASSERT_EQ(lib.Add(Item("/rips/" + std::to_string(i) + ".wav", "1")), kLibraryOk);
    }
    auto bytesOf = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string goodBytes = bytesOf(good);
    ASSERT_GT(goodBytes.size(), 8192u);

    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"Truncated",
         [&](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << goodBytes.substr(0, goodBytes.size() / 2 + 100);
         }},
        {"Garbage",
         [](const fs::path& p) {
             std::string g;
             for (int i = 0; i < 9000; ++i)
                 g.push_back(static_cast<char>((i * 7919) >> 3));
             std::ofstream(p, std::ios::binary) << g;
         }},
        {"Enormous",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary).close();
             fs::resize_file(p, std::uintmax_t{4} << 30);
         }},
        {"LinkElsewhere", [&](const fs::path& p) { fs::create_symlink(good, p); }},
        {"Folder", [](const fs::path& p) { fs::create_directories(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = testsupport::ScratchDir("hostile-lib") / kLibraryFileName;
        c.make(file);
        const auto kind = fs::symlink_status(file).type();
        const std::uintmax_t size = fs::is_regular_file(fs::symlink_status(file))
                                        ? fs::file_size(file)
                                        : 0;
        const std::string small = size && size < (1u << 20) ? bytesOf(file) : std::string();

        MediaLibrary lib(file);
        std::vector<LibraryItem> items;
        const int read = lib.Items(&items);
        EXPECT_TRUE(read == kLibraryError || read == kLibraryOk) << read;
        EXPECT_EQ(lib.Add(Item("/rips/new.wav", "9")), kLibraryError);
        EXPECT_EQ(lib.Clear(), kLibraryError);

        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        if (size) {
            EXPECT_EQ(fs::file_size(file), size);
            if (!small.empty())
                EXPECT_TRUE(bytesOf(file) == small) << "the damaged file was written";
        }
        EXPECT_TRUE(bytesOf(good) == goodBytes) << "written through the link";
    }
}
