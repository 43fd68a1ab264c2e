// The operation log "Quorinlog.txt" in the program's folder (in the install folder, beside the
// settings file, when this user cannot write the program's folder: a system installation).
//
// Fixed texts are Japanese and written in Shift-JIS; texts inserted into them (titles, user
// names, paths) are ANSI and written as they are. Every line is appended by opening,
// writing and closing the file, so the log stays complete after a crash; "\n" is stored as
// CR LF. The file is kept below 1 MiB: whenever a writer finds it larger, the oldest whole
// lines are dropped so that the newest at most 0xFFFFF bytes remain. Every failure is
// silent: logging never affects the operation that logs.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sonabrix {

inline constexpr const char* kLogFileName = "Quorinlog.txt";
inline constexpr std::uintmax_t kLogSizeLimit = 0x100000;  // a trim starts above this
inline constexpr std::uintmax_t kLogKeep = 0xFFFFF;        // at most this much stays
inline constexpr std::int64_t kLogTrimInterval = 10;       // seconds between trims

class CQuorinLibLog {
  public:
    // Logs to "Quorinlog.txt" in ProgramFolder() (the executable's folder when that is not
    // set), or in InstallFolder() when the program's folder cannot be written; the folders
    // are looked at on every write. Does not touch the file.
    CQuorinLibLog();
    // Logs to `path`; an empty path logs nothing.
    explicit CQuorinLibLog(std::filesystem::path path);
    // Trims the file once more (without the 10-second rule).
    virtual ~CQuorinLibLog();
    CQuorinLibLog(const CQuorinLibLog&) = delete;
    CQuorinLibLog& operator=(const CQuorinLibLog&) = delete;

    // Appends a fixed text (UTF-8 source text; written in Shift-JIS).
    void LogText(std::string_view fixedText);
    // Formats with printf conversions and appends: the format is a fixed text (UTF-8 source,
    // written in Shift-JIS), the arguments are inserted as they are (ANSI texts, numbers).
    void LogFormat(const char* fixedFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogFormatV(const char* fixedFormat, va_list args);
    // Appends bytes exactly as given ("\n" still becomes CR LF).
    void LogRaw(std::string_view bytes);
    // "---- 開始(<time stamp>) ---->>\n": a connection attempt begins.
    void LogStart();
    // "---- 終了(<time stamp>) ----<<\n\n": the program closes.
    void LogEnd();

    // Where the next line goes.
    std::filesystem::path Path() const;

    // Drops the oldest whole lines of a file larger than kLogSizeLimit so that at most
    // kLogKeep bytes remain, starting at a line start. Does nothing on any failure.
    static void TrimFile(const std::filesystem::path& path);

  private:
    void Append(std::string_view bytes);

    std::filesystem::path path_;
    bool inProgramFolder_ = false;  // path_ is not used: the folders decide
    std::int64_t lastTrim_ = 0;  // seconds since 1970 of this object's last trim
};

// The local time as "%04d年%02d月%02d日%02d時%02d分%02d秒", in Shift-JIS.
std::string LogTimeStamp();

}  // namespace sonabrix
