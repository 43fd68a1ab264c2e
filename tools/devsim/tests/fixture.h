// Runs the emulator's server in-process on a private endpoint and root.
#ifndef DEVSIM_TEST_FIXTURE_H
#define DEVSIM_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "server.h"
#include "storage.h"
#include "test_client.h"

namespace devsim::testing {

class DevsimTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override { StopServer(); }

    // Starts a server on root_ and endpoint_ with the options given as on the command line.
    void StartServer(const std::vector<std::string>& options = {});
    void StopServer();
    void RestartServer(const std::vector<std::string>& options = {}) {
        StopServer();
        StartServer(options);
    }

    // A client that has made the dictionary's Connect (waiting for the previous one to go).
    TestClient Connected();
    // Waits until the server has seen the last client go (it turns others away until then).
    void WaitUntilNoClient();
    // `sonabrix-devsim ctl` in-process; the reply text.
    std::string Ctl(const std::vector<std::string>& args);

    // Reads a medium's catalogue straight from the storage folder.
    std::vector<ContentRecord> Catalogue(Medium m) const;
    std::filesystem::path MediumPath(Medium m) const { return root_ / MediumName(m); }
    // The "ls" report of the storage folder, as a second process would see it.
    std::string Report() const;

    std::filesystem::path root_;
    std::string endpoint_;
    std::string socketPath_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::vector<std::string> log_;
};

}  // namespace devsim::testing

#endif  // DEVSIM_TEST_FIXTURE_H
