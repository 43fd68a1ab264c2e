// Named mutexes: existence follows live holders, across processes and through a SIGKILL.
#include "platform/mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/win_error.h"
#include "scoped_env.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

class MutexTest : public ::testing::Test {
  protected:
    // Each test points the environment root at its own scratch folder; the folder listing in the
    // first test relies on starting from a clean place.
    void SetUp() override { testsupport::UseEnvironmentRoot(testsupport::ScratchDir("mutex")); }
};

// A forked child that runs `body`, then reports its byte and sleeps until killed or told to go.
class Child {
  public:
    template <typename Body>
    explicit Child(Body body) {
        // If either pipe cannot be made, nothing is forked and Started() stays false.
        if (pipe(report_) != 0 || pipe(release_) != 0)
            return;
        pid_ = fork();
        // In the child: run the body, send its one-byte result, then block on the release pipe, so
        // whatever the body holds stays held until the parent releases or kills the child.
        if (pid_ == 0) {
            char result = body();
            if (write(report_[1], &result, 1) != 1)
                _exit(2);
            char go;
            ssize_t ignored = read(release_[0], &go, 1);  // returns when the parent says so
            (void)ignored;
            // _exit skips static destructors, so the static NamedMutex in the bodies is never
            // closed by the child itself.
            _exit(0);
        }
    }
    // Kills a child that is still running, so a failed test does not leave a process behind.
    ~Child() {
        if (pid_ > 0) {
            Kill();
        }
        for (int fd : {report_[0], report_[1], release_[0], release_[1]})
            close(fd);
    }
    char Report() {
        char c = 0;
        // '!' stands for no byte read, a value the bodies never return.
        return read(report_[0], &c, 1) == 1 ? c : '!';
    }
    void Release() {
        char go = 'g';
        EXPECT_EQ(write(release_[1], &go, 1), 1);
        int status = 0;
        // Reaps the child after it leaves; setting pid_ to -1 keeps the destructor from killing it
        // again.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int report_[2] = {-1, -1};
    int release_[2] = {-1, -1};
};

TEST_F(MutexTest, NameExistsWhileAHandleIsOpen) {
    NamedMutex first, second, opened;
    // Before anything is created the name does not exist.
    EXPECT_EQ(OpenNamedMutex("SONABRIX_UNIQUE", &opened), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_EQ(CreateNamedMutex("SONABRIX_UNIQUE", &first), ERROR_SUCCESS);
    EXPECT_TRUE(first.IsOpen());
    // A second create of a live name still opens a handle but reports ERROR_ALREADY_EXISTS.
    EXPECT_EQ(CreateNamedMutex("SONABRIX_UNIQUE", &second), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(OpenNamedMutex("SONABRIX_UNIQUE", &opened), ERROR_SUCCESS);
    EXPECT_EQ(OpenNamedMutex("sonabrix_unique", &opened), ERROR_FILE_NOT_FOUND)
        << "names are case-sensitive";
    first.Close();
    EXPECT_EQ(OpenNamedMutex("SONABRIX_UNIQUE", &opened), ERROR_SUCCESS) << "second still holds";
    opened.Close();
    second.Close();
    // With every handle closed the name is gone, and the next create is the first again.
    EXPECT_EQ(OpenNamedMutex("SONABRIX_UNIQUE", &opened), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateNamedMutex("SONABRIX_UNIQUE", &first), ERROR_SUCCESS);
    first.Close();
    // The last holder leaves no lock file behind.
    for (const auto& entry : fs::directory_iterator(NamedMutexFolder())) {
        EXPECT_EQ(entry.path().filename(), "mutex.guard");
    }
}

TEST_F(MutexTest, HeldByAChildUntilTheChildIsKilled) {
    Child child([] {
        static NamedMutex held;  // stays held until the process dies
        return CreateNamedMutex("QUORIN_CN_UNIQUE", &held) == ERROR_SUCCESS ? 'c' : 'f';
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Report(), 'c');

    NamedMutex mine;
    EXPECT_EQ(OpenNamedMutex("QUORIN_CN_UNIQUE", &mine), ERROR_SUCCESS);
    mine.Close();
    EXPECT_EQ(CreateNamedMutex("QUORIN_CN_UNIQUE", &mine), ERROR_ALREADY_EXISTS);
    mine.Close();

    child.Kill();  // SIGKILL: no destructor, no clean-up code runs in the child
    // The name disappears with the killed child although its handle was never closed, so existence
    // follows the live holder process.
    EXPECT_EQ(OpenNamedMutex("QUORIN_CN_UNIQUE", &mine), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateNamedMutex("QUORIN_CN_UNIQUE", &mine), ERROR_SUCCESS);
}

TEST_F(MutexTest, OnlyOneOfSeveralProcessesCreatesTheName) {
    constexpr int kChildren = 4;
    std::vector<std::unique_ptr<Child>> children;
    // Four children race to create one name; exactly one may see ERROR_SUCCESS and the other three
    // ERROR_ALREADY_EXISTS.
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<Child>([] {
            static NamedMutex held;
            DWORD r = CreateNamedMutex("SonabrixCnInstallMutex", &held);
            return r == ERROR_SUCCESS ? 'c' : r == ERROR_ALREADY_EXISTS ? 'e' : 'f';
        }));
    }
    int created = 0, existed = 0;
    for (auto& child : children) {
        char r = child->Report();
        created += r == 'c';
        existed += r == 'e';
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(existed, kChildren - 1);
    // Releasing lets each child exit; once all have, the name no longer exists.
    for (auto& child : children)
        child->Release();
    NamedMutex probe;
    EXPECT_EQ(OpenNamedMutex("SonabrixCnInstallMutex", &probe), ERROR_FILE_NOT_FOUND);
}

TEST_F(MutexTest, NamesAreTakenAsTheyStand) {
    // The backslash prefix stays part of the name, so the same tail without it is a separate name.
    const char* tavik = "Global\\TAVIK_DLL{9BCEE32B-67F2-42ac-929B-21849577A7F7}";
    NamedMutex a, b, c;
    EXPECT_EQ(CreateNamedMutex(tavik, &a), ERROR_SUCCESS);
    EXPECT_EQ(CreateNamedMutex("TAVIK_DLL{9BCEE32B-67F2-42ac-929B-21849577A7F7}", &b),
              ERROR_SUCCESS)
        << "another namespace is another name";
    // A name with .. parts must not create anything above the mutex folder.
    EXPECT_EQ(CreateNamedMutex("../../escape", &c), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(NamedMutexFolder().parent_path().parent_path() / "escape"));

    // Unnamed mutexes are private: each one is new.
    NamedMutex u1, u2;
    // An empty name never clashes, so both creates succeed.
    EXPECT_EQ(CreateNamedMutex("", &u1), ERROR_SUCCESS);
    EXPECT_EQ(CreateNamedMutex("", &u2), ERROR_SUCCESS);
    EXPECT_TRUE(u2.IsOpen());

    NamedMutex tooLong;
    // A 261-character name is over the length limit; the create fails and leaves the handle
    // closed.
    EXPECT_EQ(CreateNamedMutex(std::string(261, 'x'), &tooLong), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(tooLong.IsOpen());
}

TEST_F(MutexTest, FolderOpenToOthersIsRefused) {
    fs::create_directories(NamedMutexFolder());
    // A folder with mode 0777, open to every user, is refused; restored to owner-only 0700,
    // creation works.
    chmod(NamedMutexFolder().c_str(), 0777);
    NamedMutex m;
    EXPECT_EQ(CreateNamedMutex("SONABRIX_UNIQUE", &m), ERROR_ACCESS_DENIED);
    chmod(NamedMutexFolder().c_str(), 0700);
    EXPECT_EQ(CreateNamedMutex("SONABRIX_UNIQUE", &m), ERROR_SUCCESS);
}

TEST(MutexFolder, FallsBackToAPerUserFolderInTmp) {
    // With XDG_RUNTIME_DIR unset for this scope, the folder falls back to /tmp with the user id in
    // its name.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(NamedMutexFolder(), fs::path("/tmp/sonabrix-" + std::to_string(getuid())));
}

}  // namespace
}  // namespace plat
