// Shared main of every GoogleTest program: a private environment first, then the tests.
#include <gtest/gtest.h>

#include <cstdio>

#include "testsupport/temp_env.h"

namespace testsupport {
void CleanUpTestRoot();
}

int main(int argc, char** argv) {
    testsupport::UseEnvironmentRoot(testsupport::TestRoot() / "env");
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    testsupport::CleanUpTestRoot();
    return rc;
}
