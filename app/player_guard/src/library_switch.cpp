#include "player_guard/library_switch.h"

#include <dlfcn.h>

#include "platform/codepage.h"
#include "platform/process.h"

namespace sonabrix {
namespace {
// An object of this library, to find the folder it was loaded from.
const int kModuleTag = 0;
}  // namespace

bool LibraryChangedAndSwitchedAgain(LibrarySwitch& librarySwitch, const std::string& backupFolder) {
    return !librarySwitch.LibraryCheck(backupFolder) && librarySwitch.LibraryChange(backupFolder);
}

MlswitchLibrary::MlswitchLibrary(const PlayerEnvironment& player, std::filesystem::path library)
    : player_(player), library_(std::move(library)) {
    // By its full path: a loader that wraps dlopen (a sanitizer) would not search this
    // library's run path.
    if (library_.empty())
        library_ = plat::ModuleFileNameOf(&kModuleTag)
                       .parent_path() /
                   kMlswitchLibraryName;
}

bool MlswitchLibrary::LibraryCheck(const std::string& folder) {
    return Call("SHLibrary_Check", folder);
}

bool MlswitchLibrary::LibraryChange(const std::string& folder) {
    return Call("SHLibrary_Change", folder);
}

bool MlswitchLibrary::LibraryRestore(const std::string& folder) {
    return Call("SHLibrary_Restore", folder);
}

bool MlswitchLibrary::Call(const char* function, const std::string& folder) {
    const int windows = player_.WindowsClass();
    if (windows != kWindows7 && windows != kWindows8)
        return true;
    void* lib = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    using Operation = int (*)(const char16_t*);
    auto operation = reinterpret_cast<Operation>(::dlsym(lib, function));
    if (!operation) {
        ::dlclose(lib);
        return false;
    }
    // The whole path: a cut one would name another folder.
    const std::u16string wide = plat::AnsiToUtf16(folder);
    const bool ok = operation(wide.c_str()) != 0;
    ::dlclose(lib);
    return ok;
}

}  // namespace sonabrix
