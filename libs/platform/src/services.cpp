/*
 * Emulates the service control manager on the HKEY_LOCAL_MACHINE hive. Each service is a key under
 * SYSTEM\CurrentControlSet\Services holding Type, Start, DisplayName and its state values. Handles
 * are numbers in a process-wide table that remember the service name and the granted rights; each
 * service operation looks its handle up, checks rights, then does its work inside one WithHive
 * call. State changes are simulated: a control sets a pending state with a time stamp, and
 * CurrentState settles it once WaitHint ticks of Now() have passed.
 */
#include "platform/services.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "registry_store.h"

namespace plat {

using detail::HiveKey;
using detail::HiveValue;

namespace {

constexpr int kLocalMachine = 2;  // hive index of HKEY_LOCAL_MACHINE
const char* const kServicesPath[] = {"SYSTEM", "CurrentControlSet", "Services"};
constexpr DWORD kDefaultControls = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;

// What a handle stands for: the manager, or one service by its stored name, with rights after
// generic bits are mapped.
struct Handle {
    bool manager = false;
    std::string name;  // UTF-8 service name
    DWORD access = 0;
};

class HandleTable {
  public:
    // Handle values grow by 4 from 0x5004 and are not handed out again, so a closed handle stays
    // invalid instead of naming a later one.
    SC_HANDLE Add(Handle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        next_ += 4;
        handles_[next_] = std::move(handle);
        return reinterpret_cast<SC_HANDLE>(next_);
    }
    bool Remove(SC_HANDLE handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0;
    }
    // Copies the entry out, so the caller can use it after the table's mutex is released.
    bool Find(SC_HANDLE handle, Handle* out) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == handles_.end())
            return false;
        *out = it->second;
        return true;
    }

  private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0x5000;
    std::unordered_map<std::uintptr_t, Handle> handles_;
};

HandleTable& Handles() {
    // Never destroyed, so handles closed during static destruction still find the table.
    static auto* table = new HandleTable();
    return *table;
}

std::uint64_t Now() {
    return GetTickCount64();
}

// Adds the specific rights each generic bit stands for and keeps all bits passed in, so checks
// against specific rights work with either kind.
DWORD MapServiceRights(DWORD access) {
    if (access & GENERIC_ALL)
        access |= SERVICE_ALL_ACCESS;
    if (access & GENERIC_READ) {
        access |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                  SERVICE_ENUMERATE_DEPENDENTS;
    }
    if (access & GENERIC_WRITE)
        access |= SERVICE_CHANGE_CONFIG;
    if (access & GENERIC_EXECUTE) {
        access |=
            SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
    }
    return access;
}

DWORD MapManagerRights(DWORD access) {
    if (access & GENERIC_ALL)
        access |= SC_MANAGER_ALL_ACCESS;
    if (access & GENERIC_READ)
        access |= SC_MANAGER_ENUMERATE_SERVICE;
    if (access & GENERIC_WRITE)
        access |= SC_MANAGER_CREATE_SERVICE;
    if (access & GENERIC_EXECUTE)
        access |= SC_MANAGER_CONNECT;
    return access;
}

// Accepts UTF-8 names of 1 to 256 bytes with no slash or backslash.
bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= 256 && name.find_first_of("\\/") == std::string::npos;
}

std::string Raw(std::uint64_t value, size_t bytes) {
    std::string data(bytes, '\0');
    std::memcpy(data.data(), &value, bytes);  // little-endian, as the registry keeps numbers
    return data;
}

// Reads a 4- or 8-byte value of any type as a little-endian number; a missing value or any other
// size gives fallback. Copying 4 bytes into the zeroed 64-bit number keeps its upper half zero.
std::uint64_t Number(const HiveKey& key, const char* name, std::uint64_t fallback) {
    const HiveValue* v = key.FindValue(name);
    if (!v || (v->data.size() != 4 && v->data.size() != 8))
        return fallback;
    std::uint64_t value = 0;
    std::memcpy(&value, v->data.data(), v->data.size());
    return value;
}

// Writes only when the type or bytes differ, so setting an equal value leaves changed untouched
// and WithHive saves nothing.
void SetNumber(HiveKey& key, const char* name, DWORD type, std::uint64_t value, bool& changed) {
    std::string data = Raw(value, type == REG_QWORD ? 8 : 4);
    if (HiveValue* v = key.FindValue(name)) {
        if (v->type == type && v->data == data)
            return;
        v->type = type;
        v->data = std::move(data);
    } else {
        key.values.push_back(HiveValue{name, type, std::move(data)});
    }
    changed = true;
}

// Walks SYSTEM\CurrentControlSet\Services. Without create, any missing part gives nullptr and the
// tree is left as it is.
HiveKey* ServicesKey(HiveKey& root, bool create) {
    HiveKey* key = &root;
    for (const char* part : kServicesPath) {
        HiveKey* next = key->FindSubKey(part);
        if (!next && create)
            next = key->AddSubKey(part);
        if (!next)
            return nullptr;
        key = next;
    }
    return key;
}

bool IsPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// START_PENDING and CONTINUE_PENDING both settle to RUNNING through the default.
DWORD Settled(DWORD pending) {
    switch (pending) {
        case SERVICE_STOP_PENDING:
            return SERVICE_STOPPED;
        case SERVICE_PAUSE_PENDING:
            return SERVICE_PAUSED;
        default:
            return SERVICE_RUNNING;
    }
}

// The service's state after letting an elapsed pending state settle.
DWORD CurrentState(HiveKey& service, bool& changed) {
    // A missing state reads as stopped, and so does a stored number outside STOPPED..PAUSED.
    DWORD state = static_cast<DWORD>(Number(service, "CurrentState", SERVICE_STOPPED));
    if (state < SERVICE_STOPPED || state > SERVICE_PAUSED)
        state = SERVICE_STOPPED;
    if (IsPending(state)) {
        std::uint64_t since = Number(service, "PendingSince", 0);
        std::uint64_t hint = Number(service, "WaitHint", 0);
        std::uint64_t now = Now();
        // A pending state settles once WaitHint ticks have passed since PendingSince; with no
        // WaitHint value the hint is 0 and the next query settles it. A clock reading below the
        // stamp also settles it. Example: with since 5000 and hint 3000, it is still pending at
        // 7999 and settled at 8000.
        if (now < since || now - since >= hint) {
            state = Settled(state);
            // Storing the settled state sets changed, so the call that notices the settling also
            // saves it.
            SetNumber(service, "CurrentState", REG_DWORD, state, changed);
        }
    }
    return state;
}

void EnterState(HiveKey& service, DWORD state, bool& changed) {
    SetNumber(service, "CurrentState", REG_DWORD, state, changed);
    if (IsPending(state))
        SetNumber(service, "PendingSince", REG_QWORD, Now(), changed);
}

// Accepted controls are reported only while running or paused. Pending states report checkpoint 1
// and the stored WaitHint; other states leave both zero.
void FillStatus(HiveKey& service, DWORD state, SERVICE_STATUS* status) {
    if (!status)
        return;
    *status = SERVICE_STATUS{};
    status->dwServiceType = static_cast<DWORD>(Number(service, "Type", SERVICE_WIN32_OWN_PROCESS));
    status->dwCurrentState = state;
    if (state == SERVICE_RUNNING || state == SERVICE_PAUSED) {
        status->dwControlsAccepted =
            static_cast<DWORD>(Number(service, "ControlsAccepted", kDefaultControls));
    }
    if (IsPending(state)) {
        status->dwCheckPoint = 1;
        status->dwWaitHint = static_cast<DWORD>(Number(service, "WaitHint", 0));
    }
}

// Runs `fn` on the registry key of an open service handle, in one locked step.
template <typename Fn>
DWORD WithService(SC_HANDLE handle, DWORD needed, Fn fn) {
    Handle h;
    if (!Handles().Find(handle, &h) || h.manager)
        return ERROR_INVALID_HANDLE;
    if ((h.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    // Opens the hive for writing even for queries, because CurrentState may settle a pending state
    // and must save it. A service key that vanished after its handle was opened gives
    // ERROR_SERVICE_MARKED_FOR_DELETE.
    LONG r = detail::WithHive(kLocalMachine, true, [&](HiveKey& root, bool& changed) -> LONG {
        HiveKey* services = ServicesKey(root, false);
        HiveKey* service = services ? services->FindSubKey(h.name) : nullptr;
        if (!service)
            return ERROR_SERVICE_MARKED_FOR_DELETE;
        return static_cast<LONG>(fn(*service, changed));
    });
    return static_cast<DWORD>(r);
}

}  // namespace

DWORD OpenSCManager(const char* machine, const char* database, DWORD access, SC_HANDLE* manager) {
    if (!manager)
        return ERROR_INVALID_PARAMETER;
    *manager = nullptr;
    // Only the local machine is served: a non-empty machine name is refused, while a null database
    // or "ServicesActive" is accepted.
    if (machine && *machine)
        return RPC_S_SERVER_UNAVAILABLE;
    if (database && std::strcmp(database, "ServicesActive") != 0) {
        return ERROR_DATABASE_DOES_NOT_EXIST;
    }
    *manager = Handles().Add(Handle{true, {}, MapManagerRights(access)});
    return ERROR_SUCCESS;
}

DWORD OpenService(SC_HANDLE manager, const char* name, DWORD access, SC_HANDLE* service) {
    if (!service)
        return ERROR_INVALID_PARAMETER;
    *service = nullptr;
    Handle m;
    if (!Handles().Find(manager, &m) || !m.manager)
        return ERROR_INVALID_HANDLE;
    if (!(m.access & SC_MANAGER_CONNECT))
        return ERROR_ACCESS_DENIED;
    // The name is converted from the ANSI code page to UTF-8 before the lookup, which ignores
    // case.
    std::string utf8 = name ? AnsiToUtf8(name) : std::string();
    if (!ValidName(utf8))
        return ERROR_INVALID_NAME;
    std::string stored;
    // Read-only access takes the shared lock, since nothing here changes the tree.
    LONG r = detail::WithHive(kLocalMachine, false, [&](HiveKey& root, bool&) -> LONG {
        HiveKey* services = ServicesKey(root, false);
        HiveKey* key = services ? services->FindSubKey(utf8) : nullptr;
        if (!key)
            return ERROR_SERVICE_DOES_NOT_EXIST;
        // The handle keeps the name as stored at creation, not as the caller spelled it.
        stored = key->name;
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return static_cast<DWORD>(r);
    *service = Handles().Add(Handle{false, stored, MapServiceRights(access)});
    return ERROR_SUCCESS;
}

DWORD CreateService(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                    DWORD serviceType, DWORD startType, SC_HANDLE* service) {
    if (!service)
        return ERROR_INVALID_PARAMETER;
    *service = nullptr;
    Handle m;
    if (!Handles().Find(manager, &m) || !m.manager)
        return ERROR_INVALID_HANDLE;
    if (!(m.access & SC_MANAGER_CREATE_SERVICE))
        return ERROR_ACCESS_DENIED;
    std::string utf8 = name ? AnsiToUtf8(name) : std::string();
    if (!ValidName(utf8))
        return ERROR_INVALID_NAME;
    // DisplayName defaults to the service name; name is not null here, since a null name has
    // already failed ValidName.
    std::string display = AnsiToUtf8(displayName ? displayName : name);
    LONG r = detail::WithHive(kLocalMachine, true, [&](HiveKey& root, bool& changed) -> LONG {
        // Checks for a duplicate before creating the Services path. An error return with changed
        // unset must leave the tree untouched, or WithHive would keep the unsaved keys in its
        // cache.
        HiveKey* services = ServicesKey(root, false);
        if (services && services->FindSubKey(utf8))
            return ERROR_SERVICE_EXISTS;
        services = ServicesKey(root, true);
        HiveKey* key = services->AddSubKey(utf8);
        // Set explicitly because adding the key, and pushing DisplayName below, do not go through
        // SetNumber.
        changed = true;
        SetNumber(*key, "Type", REG_DWORD, serviceType, changed);
        SetNumber(*key, "Start", REG_DWORD, startType, changed);
        // Pushed directly because the key is new and has no DisplayName yet; the stored text
        // carries its terminating zero.
        key->values.push_back(HiveValue{"DisplayName", REG_SZ, display + std::string(1, '\0')});
        SetNumber(*key, "CurrentState", REG_DWORD, SERVICE_STOPPED, changed);
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return static_cast<DWORD>(r);
    *service = Handles().Add(Handle{false, utf8, MapServiceRights(access)});
    return ERROR_SUCCESS;
}

DWORD DeleteService(SC_HANDLE service) {
    Handle h;
    if (!Handles().Find(service, &h) || h.manager)
        return ERROR_INVALID_HANDLE;
    if (!(h.access & DELETE_ACCESS))
        return ERROR_ACCESS_DENIED;
    return static_cast<DWORD>(
        detail::WithHive(kLocalMachine, true, [&](HiveKey& root, bool& changed) -> LONG {
            HiveKey* services = ServicesKey(root, false);
            // Removing the key also removes its sub-keys. Other handles still open on the service
            // then get ERROR_SERVICE_MARKED_FOR_DELETE.
            if (!services || !services->RemoveSubKey(h.name)) {
                return ERROR_SERVICE_MARKED_FOR_DELETE;
            }
            changed = true;
            return ERROR_SUCCESS;
        }));
}

DWORD CloseServiceHandle(SC_HANDLE handle) {
    // Closing a handle twice fails the second time, because its number is gone from the table.
    return Handles().Remove(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!status)
        return ERROR_INVALID_PARAMETER;
    return WithService(service, SERVICE_QUERY_STATUS, [&](HiveKey& key, bool& changed) {
        FillStatus(key, CurrentState(key, changed), status);
        return ERROR_SUCCESS;
    });
}

DWORD ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    DWORD needed = 0;
    switch (control) {
        case SERVICE_CONTROL_STOP:
            needed = SERVICE_STOP;
            break;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            needed = SERVICE_PAUSE_CONTINUE;
            break;
        case SERVICE_CONTROL_INTERROGATE:
            needed = SERVICE_INTERROGATE;
            break;
        default:
            // Codes 128 to 255 are user-defined controls; they need SERVICE_USER_DEFINED_CONTROL
            // and are refused after the state checks below.
            if (control < 128 || control > 255)
                return ERROR_INVALID_PARAMETER;
            needed = SERVICE_USER_DEFINED_CONTROL;
    }
    return WithService(service, needed, [&](HiveKey& key, bool& changed) -> DWORD {
        DWORD state = CurrentState(key, changed);
        DWORD accepted = static_cast<DWORD>(Number(key, "ControlsAccepted", kDefaultControls));
        DWORD result = ERROR_SUCCESS;
        // Checks run in order: stopped, then pending, then the control itself. Pausing a paused
        // service or continuing a running one succeeds without any change.
        if (state == SERVICE_STOPPED) {
            result = ERROR_SERVICE_NOT_ACTIVE;
        } else if (IsPending(state)) {
            result = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        } else if (control == SERVICE_CONTROL_STOP) {
            if (accepted & SERVICE_ACCEPT_STOP) {
                state = SERVICE_STOP_PENDING;
                EnterState(key, state, changed);
            } else {
                result = ERROR_INVALID_SERVICE_CONTROL;
            }
        } else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) {
            bool pause = control == SERVICE_CONTROL_PAUSE;
            if (!(accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) {
                result = ERROR_INVALID_SERVICE_CONTROL;
            } else if (pause && state == SERVICE_RUNNING) {
                state = SERVICE_PAUSE_PENDING;
                EnterState(key, state, changed);
            } else if (!pause && state == SERVICE_PAUSED) {
                state = SERVICE_CONTINUE_PENDING;
                EnterState(key, state, changed);
            }
        } else if (control != SERVICE_CONTROL_INTERROGATE) {
            result = ERROR_INVALID_SERVICE_CONTROL;  // nothing here handles custom controls
        }
        // The status is filled even when an error is returned, showing the state after any change.
        FillStatus(key, state, status);
        return result;
    });
}

// Arguments are ignored. A Start value of SERVICE_DISABLED refuses the start, and a missing Start
// value counts as demand start.
DWORD StartService(SC_HANDLE service, DWORD, const char**) {
    return WithService(service, SERVICE_START, [&](HiveKey& key, bool& changed) -> DWORD {
        DWORD state = CurrentState(key, changed);
        if (state != SERVICE_STOPPED)
            return ERROR_SERVICE_ALREADY_RUNNING;
        if (Number(key, "Start", SERVICE_DEMAND_START) == SERVICE_DISABLED) {
            return ERROR_SERVICE_DISABLED;
        }
        // The service reaches RUNNING only on a later query, once its wait hint has passed.
        EnterState(key, SERVICE_START_PENDING, changed);
        return ERROR_SUCCESS;
    });
}

// Closes the handle held so far before taking over other's; the self check keeps a self-move from
// closing the handle it would keep.
ScHandle& ScHandle::operator=(ScHandle&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// Clearing handle_ makes a second Close do nothing; the result of CloseServiceHandle is not
// checked.
void ScHandle::Close() {
    if (handle_)
        CloseServiceHandle(handle_);
    handle_ = nullptr;
}

}  // namespace plat
