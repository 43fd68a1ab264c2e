// dllQuorinStartedCheck as an installer calls it: loaded by name, looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/mutex.h"
#include "platform/win_error.h"
#include "testsupport/temp_env.h"

namespace {

using Check = uint32_t (*)(uint32_t, const uint32_t*, uint32_t);

class ProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("probe"));
        lib_ = dlopen((testsupport::BinDir().parent_path() / "lib" / "libsetupaid.so").c_str(),
                      RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        check_ = reinterpret_cast<Check>(dlsym(lib_, "dllQuorinStartedCheck"));
        ASSERT_NE(check_, nullptr);
    }
    void TearDown() override {
        if (lib_)
            dlclose(lib_);
    }
    bool NameHeld() {
        plat::NamedMutex m;
        return plat::OpenNamedMutex("SONABRIX_UNIQUE", &m) == plat::ERROR_SUCCESS;
    }
    void* lib_ = nullptr;
    Check check_ = nullptr;
};

TEST_F(ProbeTest, ArgumentsAreCheckedBeforeTheMutex) {
    const uint32_t one = 1;
    const uint32_t zero = 0;
    const uint32_t two = 2;
    plat::NamedMutex running;
    ASSERT_EQ(plat::CreateNamedMutex("SONABRIX_UNIQUE", &running), plat::ERROR_SUCCESS);
    // With the program running, a refused call must still say 2, not 3.
    EXPECT_EQ(check_(0, &one, 0), 2u);
    EXPECT_EQ(check_(1, nullptr, 0), 2u);
    EXPECT_EQ(check_(1, &zero, 0), 2u);
    EXPECT_EQ(check_(1, &two, 0), 2u);
    EXPECT_EQ(check_(1, &one, 0), 3u);
    EXPECT_EQ(check_(7, &one, 99), 3u);  // any non-zero flag; the third argument is ignored
    running.Close();
    EXPECT_EQ(check_(1, &one, 0), 1u);
    // The probe lets go of the name again, so the program can still start.
    EXPECT_FALSE(NameHeld());
}

}  // namespace
