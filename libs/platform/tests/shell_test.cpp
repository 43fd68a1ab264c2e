// Shell operations: attributes and the "plain file" test, silent recursive delete, emptying a
// folder, recursive copy with cancel, and wildcard names.
#include "platform/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/win_error.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, then writes the text in binary mode so it lands byte
// for byte.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads a whole file in binary; a missing file gives an empty string, since nothing can be read
// from the stream.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A small media-player data folder: files, an empty folder, nested folders, a read-only file
// and a link that points outside.
fs::path MakeTree(const fs::path& root, const fs::path& outside) {
    // Builds three files, three folders (Art Cache, LocalMLS, Empty) and one link; the copy test
    // counts exactly these seven entries.
    Write(root / "CurrentDatabase_372.wmdb", "db");
    Write(root / "Art Cache" / "LocalMLS" / "x.jpg", "jpg");
    fs::create_directories(root / "Empty");
    Write(root / "ReadOnly.dat", "ro");
    // Mode 0444 makes the file read-only, which both delete and copy must still get through.
    chmod((root / "ReadOnly.dat").c_str(), 0444);
    Write(outside / "keep.txt", "keep");
    // The link points at a folder outside the tree, so a delete or copy that followed it would
    // reach keep.txt.
    fs::create_directory_symlink(outside, root / "LinkOut");
    return root;
}

// A regular file maps to NORMAL, a dot-name to HIDDEN, a folder to DIRECTORY, a FIFO to SYSTEM and
// a missing path to INVALID_FILE_ATTRIBUTES.
TEST(FileAttributes, PlainFileMeansAnExistingRegularFile) {
    fs::path dir = testsupport::ScratchDir("attributes");
    Write(dir / "Sonabrix_Cn.cfg", "[Users]\n");
    Write(dir / ".hidden", "");
    fs::create_directories(dir / "folder.cfg");
    ASSERT_EQ(mkfifo((dir / "pipe.cfg").c_str(), 0600), 0);
    fs::create_symlink(dir / "Sonabrix_Cn.cfg", dir / "link.cfg");
    fs::create_symlink(dir / "missing", dir / "broken.cfg");

    EXPECT_EQ(GetFileAttributes(dir / "Sonabrix_Cn.cfg"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(dir / ".hidden"), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes(dir / "folder.cfg"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(dir / "pipe.cfg"), FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(GetFileAttributes(dir / "nothing"), INVALID_FILE_ATTRIBUTES);

    struct Case {
        const char* name;
        bool plain;
    };
    // IsPlainFile follows links: a link to a regular file counts and a dangling link does not; the
    // dot-file counts too, although hidden.
    for (const Case& c :
         {Case{"Sonabrix_Cn.cfg", true}, Case{".hidden", true}, Case{"folder.cfg", false},
          Case{"pipe.cfg", false}, Case{"link.cfg", true}, Case{"broken.cfg", false},
          Case{"nothing", false}}) {
        EXPECT_EQ(IsPlainFile(dir / c.name), c.plain) << c.name;
    }

    // READONLY and then NORMAL round-trip through the attributes, and the file stays plain while
    // read-only.
    ASSERT_EQ(SetFileAttributes(dir / "Sonabrix_Cn.cfg", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributes(dir / "Sonabrix_Cn.cfg"), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(IsPlainFile(dir / "Sonabrix_Cn.cfg"));
    ASSERT_EQ(SetFileAttributes(dir / "Sonabrix_Cn.cfg", FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributes(dir / "Sonabrix_Cn.cfg"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(SetFileAttributes(dir / "nothing", FILE_ATTRIBUTE_NORMAL), ERROR_FILE_NOT_FOUND);
}

// Deleting removes the link itself, not what it points to, and succeeds even inside a folder whose
// mode 0555 forbids removing its entries.
TEST(ShellDelete, RemovesEverythingButNeverFollowsLinks) {
    fs::path dir = testsupport::ScratchDir("delete");
    fs::path tree = MakeTree(dir / "WMP_BACK_130101120000", dir / "outside");
    chmod((tree / "Art Cache").c_str(), 0555);  // a folder whose entries cannot be removed
    EXPECT_EQ(DeleteTree(tree), ERROR_SUCCESS);
    // symlink_status looks at the path itself, so a link left behind would still count as existing
    // here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(Read(dir / "outside" / "keep.txt"), "keep");
    // Deleting a path that is already gone reports ERROR_FILE_NOT_FOUND; a single file is deleted
    // just like a tree.
    EXPECT_EQ(DeleteTree(tree), ERROR_FILE_NOT_FOUND);

    Write(dir / "single.tmp", "x");
    EXPECT_EQ(DeleteTree(dir / "single.tmp"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(dir / "single.tmp"));
}

// The folder itself stays; a missing path and a plain file both give ERROR_PATH_NOT_FOUND.
TEST(ShellDelete, EmptiesAFolderAndKeepsIt) {
    fs::path dir = testsupport::ScratchDir("empty");
    fs::path work = MakeTree(dir / "Ripping2", dir / "outside");
    EXPECT_EQ(DeleteFolderContents(work), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(Read(dir / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(DeleteFolderContents(dir / "missing"), ERROR_PATH_NOT_FOUND);
    Write(dir / "file", "");
    EXPECT_EQ(DeleteFolderContents(dir / "file"), ERROR_PATH_NOT_FOUND);
}

TEST(ShellCopy, CopiesRecursivelyAndMergesIntoAnExistingTarget) {
    fs::path dir = testsupport::ScratchDir("copy");
    fs::path source = MakeTree(dir / "Media Player", dir / "outside");
    // Gives the source file an old modification time, so the copy can be shown to carry times over
    // instead of taking the current time.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (source / "CurrentDatabase_372.wmdb").c_str(), old, 0), 0);
    fs::path target = dir / "WMP_BACK_130101120000" / "WMP_BAK_DB";
    // The target already holds an extra file that must survive and a read-only file that must be
    // overwritten.
    Write(target / "Extra.txt", "stays");
    Write(target / "ReadOnly.dat", "old");
    chmod((target / "ReadOnly.dat").c_str(), 0444);

    std::set<fs::path> seen;
    // The callback sees each copied entry; returning true lets the copy go on.
    ASSERT_EQ(CopyTree(source, target,
                       [&](const fs::path& p) {
                           seen.insert(p);
                           return true;
                       }),
              ERROR_SUCCESS);
    EXPECT_EQ(seen.size(), 7u) << "three files, three folders and the link, each once";
    EXPECT_EQ(Read(target / "CurrentDatabase_372.wmdb"), "db");
    EXPECT_EQ(fs::last_write_time(target / "CurrentDatabase_372.wmdb"),
              fs::last_write_time(source / "CurrentDatabase_372.wmdb"));
    EXPECT_EQ(Read(target / "Art Cache" / "LocalMLS" / "x.jpg"), "jpg");
    EXPECT_TRUE(fs::is_directory(target / "Empty"));
    EXPECT_EQ(Read(target / "ReadOnly.dat"), "ro");
    EXPECT_EQ(GetFileAttributes(target / "ReadOnly.dat"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Read(target / "Extra.txt"), "stays");
    // The link is copied as a link with the same target, not as a copy of the outside folder.
    EXPECT_TRUE(fs::is_symlink(target / "LinkOut"));
    EXPECT_EQ(fs::read_symlink(target / "LinkOut"), dir / "outside");

    // Copying again over the first copy works (links and read-only files are replaced).
    EXPECT_EQ(CopyTree(source, target), ERROR_SUCCESS);

    // A single file as source is copied straight to the target path.
    fs::path file = dir / "one.bin";
    Write(file, "payload");
    EXPECT_EQ(CopyTree(file, dir / "two.bin"), ERROR_SUCCESS);
    EXPECT_EQ(Read(dir / "two.bin"), "payload");
}

TEST(ShellCopy, CancelMissingSourceAndCopyIntoItself) {
    fs::path dir = testsupport::ScratchDir("copy-cancel");
    fs::path source = MakeTree(dir / "src", dir / "outside");
    int calls = 0;
    // The callback returns false on its third call, so the copy stops there with ERROR_CANCELLED
    // and is not called again.
    EXPECT_EQ(CopyTree(source, dir / "dst", [&](const fs::path&) { return ++calls < 3; }),
              ERROR_CANCELLED);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(CopyTree(dir / "missing", dir / "dst2"), ERROR_FILE_NOT_FOUND);
    // A target inside the source or equal to it is refused, and a target whose parent folder is
    // missing gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(CopyTree(source, source / "Empty" / "inner"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CopyTree(source, source), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CopyTree(source, dir / "no" / "parent"), ERROR_PATH_NOT_FOUND);
}

// Matching ignores case, '*' spans any run including dots or nothing, '?' is exactly one
// character, '*.*' also matches names with no dot, and a spec may list patterns split by ';' with
// optional spaces.
TEST(PathMatchSpec, WindowsWildcards) {
    struct Case {
        const char* name;
        const char* spec;
        bool match;
    };
    const Case cases[] = {
        {"Rip1A2B.tmp", "Rip*.tmp", true},
        {"rip1a2b.TMP", "Rip*.tmp", true},
        {"Ripping2", "Rip*.tmp", false},
        {"Rip.tmp", "Rip*.tmp", true},
        {"WMP_BACK_130101120000", "WMP_BACK*", true},
        {"wmp_back_x", "WMP_BACK*", true},
        {"README", "*.*", true},
        {"a.b.c", "*.c", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abcd", "a?c", false},
        {"x.txt", "*.doc; *.txt", true},
        {"x.txt", "*.doc", false},
        {"\xD6\xD0.txt", "?.txt", true},  // one Chinese character is one '?'
        {"", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathMatchSpec(c.name, c.spec), c.match) << c.name << " ~ " << c.spec;
}

}  // namespace
}  // namespace plat
