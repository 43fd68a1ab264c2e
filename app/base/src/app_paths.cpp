/*
 * Keeps the three folder texts in one static record behind a mutex, and the send-check mode in an
 * atomic, so any thread may read or set them. The path helpers look only at text: a leading '/'
 * marks a Linux path, which HostPath converts from ANSI to UTF-8 and uses directly, while any
 * other text goes through the platform's drive mapping.
 */
#include "base/app_paths.h"

#include <atomic>
#include <mutex>

#include "platform/codepage.h"
#include "platform/folders.h"

namespace sonabrix {
namespace {

struct Folders {
    std::mutex m;
    std::string program;
    std::string install;
    std::string data;
};

Folders& State() {
    static Folders folders;
    return folders;
}

// Returns a copy taken under the lock, so a reader never sees a text half-replaced by a concurrent
// Set.
std::string Get(std::string Folders::*field) {
    Folders& f = State();
    std::lock_guard lk(f.m);
    return f.*field;
}

void Set(std::string Folders::*field, std::string value) {
    Folders& f = State();
    std::lock_guard lk(f.m);
    f.*field = std::move(value);
}

}  // namespace

std::string ProgramFolder() {
    return Get(&Folders::program);
}
void SetProgramFolder(std::string folder) {
    Set(&Folders::program, std::move(folder));
}
std::string InstallFolder() {
    return Get(&Folders::install);
}
void SetInstallFolder(std::string folder) {
    Set(&Folders::install, std::move(folder));
}
std::string DataFolder() {
    return Get(&Folders::data);
}
void SetDataFolder(std::string folder) {
    Set(&Folders::data, std::move(folder));
}

namespace {
std::atomic<int> g_sendCheckMode{0};
}  // namespace

int SendCheckMode() {
    return g_sendCheckMode.load();
}
void SetSendCheckMode(int mode) {
    g_sendCheckMode.store(mode);
}

bool IsHostPathText(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // Example: ("C:\Data", "a.cfg") gives "C:\Data\a.cfg", ("/home/u", "a.cfg") gives
    // "/home/u/a.cfg", and ("D:\", "a.cfg") adds no separator.
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += IsHostPathText(folder) ? '/' : '\\';
    out += name;
    return out;
}

std::filesystem::path HostPath(std::string_view ansiPath) {
    if (ansiPath.empty())
        return {};
    std::string utf8 = plat::AnsiToUtf8(ansiPath);
    if (IsHostPathText(ansiPath))
        return std::filesystem::path(utf8);
    return plat::MapWindowsPath(utf8);
}

std::string PathText(const std::filesystem::path& hostPath) {
    return plat::Utf8ToAnsi(hostPath.string());
}

}  // namespace sonabrix
