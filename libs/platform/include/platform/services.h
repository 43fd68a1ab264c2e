// The service control manager, as far as this system drives services: open the manager and a
// service, query its status, start, stop, pause and continue it.
//
// No program runs behind a service: a service is its state, kept in the registry under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> and so shared by all processes.
// Besides the Windows values "Type", "Start" (2 automatic, 3 on demand, 4 disabled) and
// "DisplayName", a service key holds:
//   "CurrentState"     REG_DWORD, 1..7 (SERVICE_STOPPED... SERVICE_PAUSED); stopped if absent
//   "WaitHint"         REG_DWORD, milliseconds a pending state lasts (0 if absent)
//   "PendingSince"     REG_QWORD, platform-clock time at which the pending state began
//   "ControlsAccepted" REG_DWORD, SERVICE_ACCEPT_* bits (stop and pause/continue if absent)
//
// Pending states: a control or start puts the service into its pending state (stop pending,
// start pending, pause pending, continue pending) and reports it. The first status query,
// control or start made once the wait hint has passed since then finds the service settled in
// the target state (stopped, running, paused, running). With a wait hint of 0 - the default -
// the next call already sees the target state, so waits never stall. Time is the platform
// clock (system.h GetTickCount64), shared by all processes since boot; with a test's manual
// clock installed, a caller that Sleep()s the wait hint sees the state settle at once.
//
// Calls return Windows error codes (ERROR_SUCCESS on success) instead of a BOOL and the
// thread's last error.
#pragma once

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace plat {

struct ScHandleTag;
using SC_HANDLE = ScHandleTag*;

inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;

inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD DELETE_ACCESS = 0x10000;  // DELETE
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

struct SERVICE_STATUS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;
    DWORD dwWaitHint = 0;  // milliseconds, while a state is pending
};

// Opens the manager of this machine (`machine` null or empty; another machine gives
// RPC_S_SERVER_UNAVAILABLE) and its active database (`database` null or "ServicesActive").
DWORD OpenSCManager(const char* machine, const char* database, DWORD access, SC_HANDLE* manager);

// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name; names compare without regard to case.
DWORD OpenService(SC_HANDLE manager, const char* name, DWORD access, SC_HANDLE* service);

// Registers a stopped service (needs SC_MANAGER_CREATE_SERVICE); ERROR_SERVICE_EXISTS if the
// name is taken. The setup of an installation and the tests use it.
DWORD CreateService(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                    DWORD serviceType, DWORD startType, SC_HANDLE* service);

// Removes the service at once; its open handles then give ERROR_SERVICE_MARKED_FOR_DELETE.
DWORD DeleteService(SC_HANDLE service);

DWORD CloseServiceHandle(SC_HANDLE handle);

DWORD QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

// Sends a control and reports the status it leads to: stop (running or paused ->
// stop pending), pause (running -> pause pending; paused stays), continue (paused -> continue
// pending; running stays), interrogate. ERROR_SERVICE_NOT_ACTIVE when stopped,
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL while pending, ERROR_INVALID_SERVICE_CONTROL when the
// service does not accept the control, ERROR_ACCESS_DENIED without the handle's right.
DWORD ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);

// Stopped -> start pending. ERROR_SERVICE_ALREADY_RUNNING unless stopped,
// ERROR_SERVICE_DISABLED when its start type is disabled. The arguments are ignored.
DWORD StartService(SC_HANDLE service, DWORD argc, const char** argv);

// An owned manager or service handle, closed with its owner.
class ScHandle {
  public:
    ScHandle() = default;
    explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ScHandle() { Close(); }
    ScHandle(ScHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    ScHandle& operator=(ScHandle&& other) noexcept;
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;

    SC_HANDLE Get() const { return handle_; }
    SC_HANDLE* Receive() {
        Close();
        return &handle_;
    }
    bool Valid() const { return handle_ != nullptr; }
    void Close();

  private:
    SC_HANDLE handle_ = nullptr;
};

}  // namespace plat
