// `sonabrix status` as a user runs it: a prepared installation (registry keys, App Paths,
// settings file), the program copied into the test folder (it keeps its log beside itself),
// and the emulator on its own endpoint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/app_paths.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "emulator.h"
#include "pipeio/endpoint.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "res/strings.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// Returns the file's bytes unchanged, or an empty string when the file cannot be opened.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The exact text output for an emulator started with --seed-sample. It shows the model and user
// lines, then, for each medium, its free-space label followed by one two-space-indented line per
// folder and title.
const char kSampleText[] =
    "Model:  MV820 (second number 102, ON, type SW)\n"
    "User:   anna\n"
    "Internal memory  可追加容量估算 约  63.7MB  (total 64.0MB)\n"
    "  CD001  世界名曲精选\n"
    "  CD002  英语听力 第一册\n"
    "  CD003  Beethoven Symphony No.9\n"
    "Memory card      可追加容量估算 约  1.9GB  (total 2.0GB)\n"
    "  CD001  中国民乐合集\n"
    "  CD002  儿童故事（上）\n";

// SetUp copies the program into its own folder so its log lands there, and leaves the install
// folder empty. Tests call Install themselves, so failure cases can skip it.
class StatusCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("cli-env"));
        program_ = testsupport::ScratchDir("program");
        fs::copy_file(testsupport::BinDir() / "sonabrix", program_ / "sonabrix");
        install_ = testsupport::ScratchDir("install");
    }

    // The registry entries Setup makes, and a settings file with `settings` (none when empty).
    void Install(const std::string& settings = "[Users]\r\nanna=1\r\n") {
        plat::RegKey timeout, retry, appPaths;
        ASSERT_EQ(timeout.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(retry.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(appPaths.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(appPaths.SetString(kAppPathsValue, PathText(install_)), plat::ERROR_SUCCESS);
        // An empty argument leaves the installation without a settings file, which the
        // NoSettingsFile case relies on.
        if (!settings.empty())
            std::ofstream(install_ / kSettingsFileName, std::ios::binary) << settings;
    }

    // Targets the fixture's emulator. It has to be started first, or nothing answers at the
    // endpoint.
    int Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        return RunAt(emulator_.Endpoint(), args, std::move(env));
    }
    // Caller entries come first in the environment, and the endpoint and tick length are appended
    // after them.
    int RunAt(const std::string& endpoint, const std::vector<std::string>& args,
              std::vector<std::string> env = {}) {
        env.push_back("SONABRIX_DEVICE=" + endpoint);
        // Time-outs count idle ticks: 20 ms each here.
        env.push_back("SONABRIX_OBEX_IDLE_TICK_MS=20");
        // The copied program is run, not the one in the build folder, so Log() reads this run's
        // log.
        return RunProgram((program_ / "sonabrix").string(), args, env, &out_, &err_);
    }

    // The log file next to the copied program.
    std::string Log() const { return ReadAll(program_ / kLogFileName); }

    // Not listening until a test calls Start.
    Emulator emulator_;
    fs::path program_;
    fs::path install_;
    std::string out_;
    std::string err_;
};

// The status help must list each option and carry one line per exit code, formatted as "\n  N   ".
TEST_F(StatusCommand, HelpAndWrongCommandLines) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.find("status"), std::string::npos);
    EXPECT_EQ(Run({"status", "--help"}), 0);
    for (const char* word : {"--user NAME", "--wait SECONDS", "--json", "SONABRIX_DEVICE"})
        EXPECT_NE(out_.find(word), std::string::npos) << word;
    for (int code : {0, 2, 3, 4, 5, 6, 7, 8, 9})
        EXPECT_NE(out_.find("\n  " + std::to_string(code) + "   "), std::string::npos) << code;

    // Every one of these exits with 2, writes to stderr and prints nothing. That includes --wait
    // with no value, 0 or a non-number, and --user with no name. No emulator or installation is
    // needed.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frobnicate"},
        {"status", "--bogus"},
        {"status", "--wait"},
        {"status", "--wait", "0"},
        {"status", "--wait", "ten"},
        {"status", "--user"},
    };
    for (const auto& args : wrong) {
        EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(err_.empty());
        EXPECT_TRUE(out_.empty());
    }
}

// Besides the exact output, the last request must be the disconnect. The log is written in
// Shift_JIS, so the expected phrases are converted before searching.
TEST_F(StatusCommand, ShowsBothMediaAndDisconnects) {
    Install();
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    ASSERT_EQ(Run({"status"}), 0) << err_;
    EXPECT_EQ(out_, kSampleText);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");
    std::string log = Log();
    EXPECT_NE(log.find(plat::Utf8ToShiftJis("---- 開始(")), std::string::npos);
    EXPECT_NE(log.find(plat::Utf8ToShiftJis("ユーザー名：") + "anna\r\n"), std::string::npos);
    EXPECT_NE(log.find(plat::Utf8ToShiftJis("電子辞書との通信が確立\r\n")), std::string::npos);
}

// The byte counts give the shown figures. 67108864 / 1048576 is exactly 64.0 MB. 66797568 /
// 1048576 = 63.703… shows as 63.7. 2146992128 / 1073741824 = 1.9995… shows as 1.9, not 2.0, so the
// free figure is cut, not rounded, to one decimal.
TEST_F(StatusCommand, JsonGivesTheSameFacts) {
    Install();
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    ASSERT_EQ(Run({"status", "--json"}), 0) << err_;
    EXPECT_EQ(out_,
              "{\n"
              "  \"model\": {\"name\": \"MV820\", \"number\": 820, \"secondNumber\": 102, "
              "\"on\": true, \"generation\": 5, \"type\": \"SW\"},\n"
              "  \"user\": \"anna\",\n"
              "  \"internal\": {\"present\": true, \"totalBytes\": 67108864, \"freeBytes\": "
              "66797568, \"free\": 63.7, \"unit\": \"MB\", \"gaugeUsed\": 5, \"label\": "
              "\"可追加容量估算 约  63.7MB\", \"titles\": [{\"folder\": \"CD001\", \"title\": "
              "\"世界名曲精选\"}, {\"folder\": \"CD002\", \"title\": \"英语听力 第一册\"}, "
              "{\"folder\": \"CD003\", \"title\": \"Beethoven Symphony No.9\"}]},\n"
              "  \"card\": {\"present\": true, \"totalBytes\": 2147483648, \"freeBytes\": "
              "2146992128, \"free\": 1.9, \"unit\": \"GB\", \"gaugeUsed\": 1, \"label\": "
              "\"可追加容量估算 约  1.9GB\", \"titles\": [{\"folder\": \"CD001\", \"title\": "
              "\"中国民乐合集\"}, {\"folder\": \"CD002\", \"title\": \"儿童故事（上）\"}]}\n"
              "}\n");
}

// Each catalogue record is 180 bytes, padded with NUL, with the folder name at offset 0 and the
// title at offset 48. The title is in the ANSI code page.
TEST_F(StatusCommand, TitlesAreEscapedInJsonAndShownWithoutControlsInText) {
    Install();
    // A catalogue written by hand: quotes, a backslash and a tab in the title.
    fs::path inf = emulator_.Root() / "_INTERNAL_00" / "SOUND" / "sound.inf";
    fs::create_directories(inf.parent_path());
    std::string record(180, '\0');
    record.replace(0, 5, "CD001");
    const std::string title = "Say \"hi\" \\ now\t" + plat::Utf8ToAnsi("第二");
    record.replace(48, title.size(), title);
    // One that would retitle and recolour the terminal, and a line break before the next.
    std::string hostile(180, '\0');
    hostile.replace(0, 5, "CD002");
    // ESC, BEL, CR and LF inside a title.
    const std::string escapes = "\x1b]0;owned\x07\x1b[31mred\r\n";
    hostile.replace(48, escapes.size(), escapes);
    std::string last(180, '\0');
    last.replace(0, 5, "CD003");
    last.replace(48, 4, "Last");
    std::ofstream(inf, std::ios::binary) << record << hostile << last;
    ASSERT_TRUE(emulator_.Start({"--no-card"}));
    ASSERT_EQ(Run({"status", "--json"}), 0) << err_;
    EXPECT_NE(out_.find("{\"folder\": \"CD001\", \"title\": \"Say \\\"hi\\\" \\\\ now\\t第二\"}"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("\"title\": \"\\u001b]0;owned\\u0007\\u001b[31mred\\r\\n\"}"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("\"card\": {\"present\": false}"), std::string::npos) << out_;
    ASSERT_EQ(Run({"status"}), 0) << err_;
    EXPECT_NE(out_.find("  CD001  Say \"hi\" \\ now?第二\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  CD002  ?]0;owned??[31mred??\n  CD003  Last\n"), std::string::npos)
        << out_;
    EXPECT_EQ(out_.find('\x1b'), std::string::npos) << out_;
    EXPECT_NE(out_.find("Memory card      none\n"), std::string::npos) << out_;
}

// The name is matched ignoring case, and the output spells it as the settings file does.
TEST_F(StatusCommand, UserIsChosenByName) {
    Install("[Users]\r\nanna=1\r\nben=1\r\n");
    ASSERT_TRUE(emulator_.Start({"--no-card"}));
    ASSERT_EQ(Run({"status", "--user", "BEN"}), 0) << err_;
    EXPECT_NE(out_.find("User:   ben\n"), std::string::npos) << out_;
}

// One failure case, whose name also becomes the test name.
struct ExitCase {
    const char* name;
    std::string settings;                   // "-" for no installation at all
    std::vector<std::string> emulatorArgs;  // empty: no emulator
    std::vector<std::string> args;
    int code;
    std::string stderrHas;  // UTF-8
};

class StatusExit : public StatusCommand, public ::testing::WithParamInterface<ExitCase> {};

// Each case installs unless settings is "-", starts the emulator only when given arguments, and
// runs "status" plus the extra arguments. It then expects the code, the stderr substring and an
// empty stdout.
TEST_P(StatusExit, CodeAndMessage) {
    const ExitCase& c = GetParam();
    if (c.settings != "-")
        Install(c.settings);
    if (!c.emulatorArgs.empty()) {
        ASSERT_TRUE(emulator_.Start(c.emulatorArgs));
    }
    std::vector<std::string> args = {"status"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Run(args), c.code) << err_;
    EXPECT_NE(err_.find(c.stderrHas), std::string::npos) << err_;
    EXPECT_TRUE(out_.empty()) << out_;
}

// Settings files with one and with two users.
const std::string kOneUser = "[Users]\r\nanna=1\r\n";
const std::string kTwoUsers = "[Users]\r\nanna=1\r\nben=1\r\n";

// NoDictionary has no emulator at all and gives up after its 1 s wait. The other cases make the
// emulator misbehave at one request.
INSTANTIATE_TEST_SUITE_P(
    Failures, StatusExit,
    ::testing::Values(
        ExitCase{"NotInstalled", "-", {}, {}, 3, res::StringUtf8(285)},
        ExitCase{"NoSettingsFile", "", {}, {}, 3, res::StringUtf8(285)},
        ExitCase{"NoUsers", "[Users]\r\n", {}, {}, 4, "lists 0 users"},
        ExitCase{"SeveralUsersNoChoice", kTwoUsers, {}, {}, 4, "anna, ben"},
        ExitCase{"UnknownUser", kOneUser, {}, {"--user", "carl"}, 4, "no user \"carl\""},
        ExitCase{
            "NoDictionary", kOneUser, {}, {"--wait", "1"}, 5, "no dictionary answered within 1 s"},
        ExitCase{"NotReady", kOneUser, {"--model", "AB820,ON,0102"}, {}, 6, res::StringUtf8(185)},
        ExitCase{"Timeout",
                 kOneUser,
                 {"--no-card", "--silence", "get:_Cap"},
                 {},
                 7,
                 res::StringUtf8(163)},
        ExitCase{"Ng", kOneUser, {"--no-card", "--ng", "get:_Cap"}, {}, 8, res::StringUtf8(206)}),
    [](const ::testing::TestParamInfo<ExitCase>& p) { return p.param.name; });

// The first catalogue read fails once. The run exits with 8, yet it still prints the medium, marks
// the titles as unread rather than "(no titles)", names the endpoint and sends the disconnect.
TEST_F(StatusCommand, ACatalogueThatCouldNotBeReadIsNotShownAsEmpty) {
    Install();
    ASSERT_TRUE(emulator_.Start({"--seed-sample", "--no-card", "--ng-once", "get:sound.inf"}));
    EXPECT_EQ(Run({"status"}), 8) << err_;
    EXPECT_NE(out_.find("Internal memory  "), std::string::npos) << out_;
    EXPECT_NE(out_.find("  (the titles could not be read)\n"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("(no titles)"), std::string::npos) << out_;
    EXPECT_NE(err_.find("the titles of the internal memory could not be read"), std::string::npos)
        << err_;
    EXPECT_NE(err_.find(emulator_.Endpoint()), std::string::npos) << err_;
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");
    // This re-arms the one-shot fault so the JSON run meets it too, and reports titlesRead false
    // with an empty list.
    ASSERT_TRUE(emulator_.Control({"--ng-once", "get:sound.inf"}) == 0);
    EXPECT_EQ(Run({"status", "--json"}), 8) << err_;
    EXPECT_NE(out_.find("\"titlesRead\": false, \"titles\": []"), std::string::npos) << out_;
    // An empty medium is no error.
    emulator_.Stop();
    // A fresh emulator without seeded titles gives exit 0 and "(no titles)", keeping an empty
    // medium apart from an unread one.
    Emulator empty;
    ASSERT_TRUE(empty.Start({"--no-card"}));
    EXPECT_EQ(RunAt(empty.Endpoint(), {"status"}), 0) << err_;
    EXPECT_NE(out_.find("  (no titles)\n"), std::string::npos) << out_;
}

// Each endpoint is refused with 5 and a reason, well before the 60 s wait. The cases are an
// unknown scheme, a non-loopback TCP address and a unix endpoint with no path. The last is the
// default place inside a run-time folder.
TEST_F(StatusCommand, UnusableEndpointsAreRefusedAtOnce) {
    Install();
    struct Case {
        std::string endpoint;
        std::vector<std::string> env;
        std::string says;
    };
    const Case cases[] = {
        {"bogus:x", {}, "unknown scheme"},
        {"tcp:192.168.1.1:5800", {}, "loopback"},
        {"unix:", {}, "not usable"},
        // The default place, in a run-time folder that others can enter.
        {"", {"XDG_RUNTIME_DIR=" + install_.string()}, "pose as"},
    };
    // Making the folder and opening it to everyone sets up the refused default-place case.
    fs::create_directory(install_ / "sonabrix");
    fs::permissions(install_ / "sonabrix", fs::perms::all);
    for (const Case& c : cases) {
        // An empty endpoint still sets SONABRIX_DEVICE, with no value, so the program falls back
        // to its default place.
        EXPECT_EQ(RunAt(c.endpoint, {"status", "--wait", "60"}, c.env), 5) << c.endpoint;
        EXPECT_NE(err_.find(c.says), std::string::npos) << c.endpoint << err_;
        EXPECT_TRUE(out_.empty());
    }
}

// The emulator never answers the connect. With idle ticks of 20 ms, --wait 3 ends in 7 after a
// progress message, naming the wait and the endpoint.
TEST_F(StatusCommand, ASilentDictionaryIsGivenUpAfterTheWait) {
    Install();
    ASSERT_TRUE(emulator_.Start({"--silence", "connect"}));
    EXPECT_EQ(Run({"status", "--wait", "3"}), 7) << err_;
    EXPECT_NE(err_.find("sonabrix: waiting for the connection and the model record"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("did not answer within 3 s"), std::string::npos) << err_;
    EXPECT_NE(err_.find(emulator_.Endpoint()), std::string::npos) << err_;
}

TEST_F(StatusCommand, FailuresNameTheEndpointAndTheRequest) {
    Install();
    ASSERT_TRUE(emulator_.Start({"--no-card", "--ng", "get:_Cap"}));
    EXPECT_EQ(Run({"status"}), 8) << err_;
    EXPECT_NE(err_.find("(the dictionary at " + emulator_.Endpoint() +
                        "; the request: the free space (Get _Cap))"),
              std::string::npos)
        << err_;
    // Another program on the link: the emulator takes one PC at a time.
    ASSERT_EQ(emulator_.Control({"--clear-faults"}), 0);
    // The descriptor keeps this connection open for the rest of the test, so the program finds the
    // link taken and exits with 6.
    plat::UniqueFd holder(pipeio::ConnectEndpoint(*pipeio::ParseEndpoint(emulator_.Endpoint())));
    ASSERT_TRUE(holder);
    EXPECT_EQ(Run({"status"}), 6) << err_;
    EXPECT_NE(err_.find("another program holds the dictionary's link at " + emulator_.Endpoint()),
              std::string::npos)
        << err_;
}

// TMPDIR is pointed at a plain file, which makes the user-id request fail. That gives exit 9, the
// same stderr text as the Ng case, and a Shift_JIS communication-error line in the log.
TEST_F(StatusCommand, RefusedRequestIsItsOwnExitCode) {
    // The device library keeps small request bodies in temporary files: with the temporary
    // folder a plain file, it refuses to set the user id.
    Install();
    ASSERT_TRUE(emulator_.Start({"--no-card"}));
    fs::path notAFolder = install_ / "tmp-is-a-file";
    std::ofstream(notAFolder) << "x";
    EXPECT_EQ(Run({"status"}, {"TMPDIR=" + notAFolder.string()}), 9) << err_;
    EXPECT_NE(err_.find(res::StringUtf8(206)), std::string::npos) << err_;
    EXPECT_NE(Log().find(plat::Utf8ToShiftJis("通信エラー(関数ObexErrorProc()")),
              std::string::npos);
}

}  // namespace
}  // namespace sonabrix::testing
