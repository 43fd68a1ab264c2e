// The media-library switch: calls into mlswitch_cn, which the program loads by name each time
// it needs one of its functions and frees again.
#pragma once

#include <filesystem>
#include <string>

#include "base/player_env.h"

namespace sonabrix {

// The switch library's file name; it is looked for next to the program's libraries.
inline constexpr const char* kMlswitchLibraryName = "libmlswitch_cn.so";

// The three operations, each on a folder (ANSI path text) and true on success.
class LibrarySwitch {
  public:
    virtual ~LibrarySwitch() = default;
    // True while the player's library is as the program left it.
    virtual bool LibraryCheck(const std::string& folder) = 0;
    // Switches the player's library aside into `folder`.
    virtual bool LibraryChange(const std::string& folder) = 0;
    // Puts the library switched into `folder` back.
    virtual bool LibraryRestore(const std::string& folder) = 0;
};

// After a failed rip: true when the user changed the player's library during the rip (the
// check fails) and switching it aside again into the run's `backupFolder` worked.
bool LibraryChangedAndSwitchedAgain(LibrarySwitch& librarySwitch, const std::string& backupFolder);

// The switch through mlswitch_cn. On Windows other than 7 and 8 every operation is skipped and
// counts as success. A library that cannot be loaded, or lacks the function, gives false.
class MlswitchLibrary final : public LibrarySwitch {
  public:
    // `library` empty: kMlswitchLibraryName in the folder of this module's own library.
    explicit MlswitchLibrary(const PlayerEnvironment& player, std::filesystem::path library = {});

    bool LibraryCheck(const std::string& folder) override;
    bool LibraryChange(const std::string& folder) override;
    bool LibraryRestore(const std::string& folder) override;

  private:
    bool Call(const char* function, const std::string& folder);

    const PlayerEnvironment& player_;
    std::filesystem::path library_;
};

}  // namespace sonabrix
