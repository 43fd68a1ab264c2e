#include "base/oplog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "base/app_paths.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/system.h"

namespace sonabrix {
namespace {

constexpr std::size_t kTrimBuffer = 102400;

// Seconds since 1970 on the platform clock (a test's manual clock moves it).
std::int64_t NowSeconds() {
    plat::SYSTEMTIME t{};
    plat::GetSystemTime(&t);
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    return static_cast<std::int64_t>(timegm(&tm));
}

std::filesystem::path DefaultLogPath() {
    const std::string folder = ProgramFolder();
    const std::filesystem::path path = folder.empty()
                                           ? plat::ModuleFileName().parent_path() / kLogFileName
                                           : HostPath(JoinPath(folder, kLogFileName));
    // A system installation's program folder is not the user's to write: the log then goes
    // beside the user's settings file.
    const std::string install = InstallFolder();
    if (!install.empty() && ::access(path.parent_path().c_str(), W_OK) != 0)
        return HostPath(JoinPath(install, kLogFileName));
    return path;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string LogTimeStamp() {
    plat::SYSTEMTIME t{};
    plat::GetLocalTime(&t);
    std::string format = plat::Utf8ToShiftJis("%04d年%02d月%02d日%02d時%02d分%02d秒");
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), t.wYear, t.wMonth, t.wDay, t.wHour,
                          t.wMinute, t.wSecond);
    return n > 0 ? std::string(buffer, std::min<std::size_t>(n, sizeof buffer - 1)) : "";
}

CQuorinLibLog::CQuorinLibLog() : inProgramFolder_(true) {}

CQuorinLibLog::CQuorinLibLog(std::filesystem::path path) : path_(std::move(path)) {}

CQuorinLibLog::~CQuorinLibLog() {
    const std::filesystem::path path = Path();
    if (!path.empty())
        TrimFile(path);
}

std::filesystem::path CQuorinLibLog::Path() const {
    return inProgramFolder_ ? DefaultLogPath() : path_;
}

void CQuorinLibLog::LogText(std::string_view fixedText) {
    Append(plat::Utf8ToShiftJis(fixedText));
}

void CQuorinLibLog::LogFormat(const char* fixedFormat, ...) {
    va_list args;
    va_start(args, fixedFormat);
    LogFormatV(fixedFormat, args);
    va_end(args);
}

void CQuorinLibLog::LogFormatV(const char* fixedFormat, va_list args) {
    if ((!inProgramFolder_ && path_.empty()) || !fixedFormat)
        return;
    // The format turns into Shift-JIS first; its second bytes are never '%', so the
    // conversions stay as they were and the inserted texts keep their own bytes.
    std::string format = plat::Utf8ToShiftJis(fixedFormat);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
    va_end(copy);
    if (n < 0)
        return;
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format.c_str(), args);
    Append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
}

void CQuorinLibLog::LogRaw(std::string_view bytes) {
    Append(bytes);
}

void CQuorinLibLog::LogStart() {
    LogFormat("---- 開始(%s) ---->>\n", LogTimeStamp().c_str());
}

void CQuorinLibLog::LogEnd() {
    LogFormat("---- 終了(%s) ----<<\n\n", LogTimeStamp().c_str());
}

void CQuorinLibLog::Append(std::string_view bytes) {
    const std::filesystem::path path = Path();
    if (path.empty())
        return;
    // Text-append mode of the original: every "\n" is stored as CR LF. Neither code page has
    // 0x0A as a second byte, so this never touches a two-byte character.
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    if (File f{std::fopen(path.c_str(), "ab")}) {
        std::fwrite(out.data(), 1, out.size(), f.get());
    }
    std::int64_t now = NowSeconds();
    if (now - lastTrim_ > kLogTrimInterval) {
        TrimFile(path);
        lastTrim_ = now;
    }
}

void CQuorinLibLog::TrimFile(const std::filesystem::path& path) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kTrimBuffer]);
    if (!buffer)
        return;
    File f{std::fopen(path.c_str(), "r+b")};
    if (!f)
        return;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return;
    long size = std::ftell(f.get());
    if (size < 0 || static_cast<std::uintmax_t>(size) <= kLogSizeLimit)
        return;
    // Skip whole lines from the start until the rest fits.
    std::rewind(f.get());
    long pos = 0;
    while (static_cast<std::uintmax_t>(size - pos) > kLogKeep) {
        if (!std::fgets(buffer.get(), static_cast<int>(kTrimBuffer), f.get()))
            return;
        pos = std::ftell(f.get());
        if (pos < 0)
            return;
    }
    // Move the rest to the front, block by block.
    long readPos = pos;
    long writePos = 0;
    for (;;) {
        if (std::fseek(f.get(), readPos, SEEK_SET) != 0)
            return;
        std::size_t n = std::fread(buffer.get(), 1, kTrimBuffer, f.get());
        if (n == 0)
            break;
        if (std::fseek(f.get(), writePos, SEEK_SET) != 0)
            return;
        if (std::fwrite(buffer.get(), 1, n, f.get()) != n)
            return;
        readPos += static_cast<long>(n);
        writePos += static_cast<long>(n);
    }
    f.reset();
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::ftruncate(fd, writePos) != 0) {
        // Nothing to report: the log never fails its writer.
    }
    ::close(fd);
}

}  // namespace sonabrix
