// What the program checks of the system before it runs: the media player's version, whether
// the player program runs, and which Windows the system reports.
#pragma once

#include <string_view>

namespace sonabrix {

// Windows classes.
inline constexpr int kWindowsOther = 0;
inline constexpr int kWindowsXp = 1;
inline constexpr int kWindowsVista = 2;
inline constexpr int kWindows7 = 3;
inline constexpr int kWindows8 = 4;

// The major number of a product version text: the text up to its first '.', its leading
// decimal digits (0 when there are none). "12.0.7601.17514" gives 12, "11" gives 11.
int MajorVersionOf(std::string_view productVersion);

// Whether that player version suits that Windows class: XP with 10 or 11, Vista with 11,
// 7 and 8 with 12 or later; never on another Windows.
bool PlayerSuitsWindows(int windowsClass, int playerMajor);

class PlayerEnvironment {
  public:
    virtual ~PlayerEnvironment() = default;
    // Major version of the installed media player, -1 when none can be read.
    virtual int PlayerMajorVersion() const = 0;
    // True while a process whose executable file name is exactly "wmplayer.exe" runs.
    virtual bool IsPlayerRunning() const = 0;
    // kWindowsXp (NT 5.1), kWindowsVista (6.0), kWindows7 (6.1), kWindows8 (6.2), else
    // kWindowsOther.
    virtual int WindowsClass() const = 0;
};

// The system as the platform reports it (version.h, process.h).
class SystemPlayerEnvironment : public PlayerEnvironment {
  public:
    int PlayerMajorVersion() const override;
    bool IsPlayerRunning() const override;
    int WindowsClass() const override;
};

}  // namespace sonabrix
