/*
 * Implements a dialog whose controls exist only as an in-memory model, a vector of Control built
 * from a provided template plus local specs, behind a real window handle. Every public accessor
 * and mutator goes through RunOnOwner, which runs it inline on the window's thread or sends
 * InvokeMessage from any other thread, so the model is only touched on the owning thread. Each
 * model change calls Notify for the registered observers. Where a real control would, it also
 * sends WM_COMMAND or WM_NOTIFY to the dialog's own window, so OnCommand and OnNotify overrides
 * react as they would to real controls. Simulated user input is queued by QueueInput, posted as
 * InputMessage and applied in WindowProc, while DoModal runs its own message loop until EndDialog,
 * WM_QUIT or destruction sets ended_.
 */
#include "platform/dialog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ui_port.h"

namespace plat {

namespace {

// Guards copies of the provider. The provider itself is heap-allocated and never freed, so it
// stays usable during static destruction.
std::mutex g_providerMutex;
DialogTemplateProvider& Provider() {
    static DialogTemplateProvider* p = new DialogTemplateProvider;
    return *p;
}

bool Cp936LeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
// Lead-byte test used by CutToLimit; atomic so it can be swapped from any thread.
std::atomic<bool (*)(unsigned char)> g_leadByte{&Cp936LeadByte};

// Private messages: running an operation on the dialog's thread, and applying queued input.
UINT InvokeMessage() {
    // Looked up once and kept for the rest of the process.
    static const UINT id = RegisterWindowMessage("plat.Dialog.Invoke");
    return id;
}
UINT InputMessage() {
    static const UINT id = RegisterWindowMessage("plat.Dialog.Input");
    return id;
}

// Copies only the template fields; enabled, visible, rows and the other runtime fields keep the
// values of a default-constructed Control.
Control MakeControl(const ControlSpec& s) {
    Control c;
    c.id = s.id;
    c.kind = s.kind;
    c.text = s.text;
    c.style = s.style;
    c.exStyle = s.exStyle;
    c.rect = s.rect;
    c.group = s.group;
    c.limit = s.limit;
    return c;
}

bool IsList(const Control& c) {
    return c.kind == ControlKind::ListBox || c.kind == ControlKind::ComboBox;
}

// Only these kinds, and only while enabled and visible, receive focus from WM_INITDIALOG, Tab and
// InputFocus.
bool TakesFocus(const Control& c) {
    switch (c.kind) {
        case ControlKind::Edit:
        case ControlKind::Button:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::ListView:
        case ControlKind::ListBox:
        case ControlKind::ComboBox:
            return c.enabled && c.visible;
        default:
            return false;
    }
}

bool IsPushButton(const Control& c) {
    return c.kind == ControlKind::Button;
}

// Cuts `text` to at most `limit` bytes without splitting a two-byte character.
std::string CutToLimit(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    auto lead = g_leadByte.load();
    std::size_t i = 0;
    while (i < text.size()) {
        // A lead byte counts together with its trail byte as one two-byte unit, unless it is the
        // last byte. Example: "a", a two-byte character, then "b" keeps 3 bytes under limit 3, and
        // only "a" under limit 2.
        std::size_t n = (lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
        if (i + n > limit)
            break;
        i += n;
    }
    return text.substr(0, i);
}

}  // namespace

// Replaced under the mutex; BuildControls copies it under the same mutex and calls the copy
// outside it.
void SetDialogTemplateProvider(DialogTemplateProvider provider) {
    std::lock_guard lk(g_providerMutex);
    Provider() = std::move(provider);
}

// A null test restores the default lead-byte test.
void SetEditLeadByteTest(bool (*isLeadByte)(unsigned char)) {
    g_leadByte = isLeadByte ? isLeadByte : &Cp936LeadByte;
}

Dialog::Dialog(int resourceId) : resourceId_(resourceId) {
    local_.resourceId = resourceId;
}

// local_.resourceId is forced to the dialog's id, whatever the passed template held.
Dialog::Dialog(int resourceId, DialogTemplate local)
    : resourceId_(resourceId), local_(std::move(local)) {
    local_.resourceId = resourceId;
}

// Destroys the window only from its own thread; a destructor running on another thread leaves the
// window alone.
Dialog::~Dialog() {
    if (Live() && GetWindowThreadId(GetSafeHwnd()) == GetCurrentThreadId())
        DestroyWindow();
}

// --- Plumbing --------------------------------------------------------------------------------

bool Dialog::Live() const {
    return GetSafeHwnd() && IsWindow(GetSafeHwnd());
}

// From a foreign thread, SendMessage blocks until the owning thread has run `job` in WindowProc,
// so the address of `job` stays valid while it runs. With no window, or on the owning thread, the
// job runs inline.
void Dialog::RunOnOwner(const std::function<void()>& job) const {
    HWND h = GetSafeHwnd();
    DWORD owner = h ? GetWindowThreadId(h) : 0;
    if (owner != 0 && owner != GetCurrentThreadId()) {
        plat::SendMessage(h, InvokeMessage(), 0, reinterpret_cast<LPARAM>(&job));
        return;
    }
    job();
}

// First control with the id. The pointer is invalidated by any change to controls_, so callers
// look it up again after sending notifications.
Control* Dialog::Find(int id) {
    for (Control& c : controls_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const Control* Dialog::Find(int id) const {
    for (const Control& c : controls_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void Dialog::Notify(const ControlChange& change) {
    auto observers = observers_;  // an observer may add or remove observers
    // An observer removed during this round still runs in it; one added waits for the next change.
    for (auto& [token, observer] : observers)
        observer(*this, change);
}

// Returns true when the id exists, whatever fn then did.
bool Dialog::EditControl(int id, const std::function<void(Control&)>& fn) {
    bool found = false;
    RunOnOwner([&] {
        if (Control* c = Find(id)) {
            found = true;
            fn(*c);
        }
    });
    return found;
}

bool Dialog::ReadControl(int id, const std::function<void(const Control&)>& fn) const {
    bool found = false;
    RunOnOwner([&] {
        if (const Control* c = Find(id)) {
            found = true;
            fn(*c);
        }
    });
    return found;
}

// Notifies only when the value actually changes.
template <class T>
void Dialog::Assign(Control& c, T Control::*field, T value, Aspect aspect) {
    if (c.*field == value)
        return;
    c.*field = std::move(value);
    Notify({c.id, aspect});
}

// Sent synchronously, so every handler has run when this returns; nothing is sent while no window
// exists. Id and code are cut to 16 bits each.
void Dialog::NotifyCommand(int id, int code) {
    if (Live()) {
        plat::SendMessage(GetSafeHwnd(), WM_COMMAND,
                          MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0);
    }
}

// Fills NMITEMACTIVATE with the row's item data when the row exists. *result receives the
// handler's return, which ChangeRowState reads as a veto.
void Dialog::SendListNotify(int id, UINT code, int row, UINT newState, UINT oldState, UINT changed,
                            LRESULT* result) {
    if (!Live())
        return;
    NMITEMACTIVATE nm{};
    nm.hdr = NMHDR{GetSafeHwnd(), static_cast<UINT_PTR>(id), code};
    nm.iItem = row;
    nm.iSubItem = 0;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    if (const Control* c = Find(id); c && row >= 0 && row < static_cast<int>(c->rows.size())) {
        nm.lParam = c->rows[static_cast<std::size_t>(row)].data;
    }
    LRESULT r = plat::SendMessage(GetSafeHwnd(), WM_NOTIFY, static_cast<WPARAM>(id),
                                  reinterpret_cast<LPARAM>(&nm));
    if (result)
        *result = r;
}

bool Dialog::QueueInput(int id, InputKind kind, std::function<void()> input) {
    if (!Live())
        return false;
    std::uint64_t seq;
    {
        std::lock_guard lk(inputMutex_);
        // Sequence numbers rise strictly, which WindowProc relies on when it drops older entries.
        seq = ++nextInput_;
        pendingInput_.emplace(seq, std::move(input));
    }
    // wParam names the control, lParam the sequence number and the kind, so that a
    // PreTranslateMessage can see what the input is and consume it.
    LPARAM tag = static_cast<LPARAM>((seq << 4) | static_cast<std::uint64_t>(kind));
    // Example: sequence 3 with a kind whose value is 2 gives lParam 0x32; the kind must fit in the
    // low four bits. If posting fails, the stored input is removed again.
    if (!plat::PostMessage(GetSafeHwnd(), InputMessage(), static_cast<WPARAM>(id), tag)) {
        std::lock_guard lk(inputMutex_);
        pendingInput_.erase(seq);
        return false;
    }
    return true;
}

// Lets a PreTranslateMessage decode the control id and kind without touching the queue.
bool Dialog::IsInputMessage(const MSG& msg, int* controlId, InputKind* kind) {
    if (msg.message != InputMessage())
        return false;
    if (controlId)
        *controlId = static_cast<int>(msg.wParam);
    if (kind)
        *kind = static_cast<InputKind>(static_cast<std::uint64_t>(msg.lParam) & 0xF);
    return true;
}

// --- Life ------------------------------------------------------------------------------------

void Dialog::BuildControls() {
    // Template controls come first, in template order. Local specs then replace a template control
    // with the same id in place or are appended, and a non-empty local caption wins.
    controls_.clear();
    caption_.clear();
    // The provider is copied under the lock and called without it, so the lock is not held while
    // the provider runs.
    DialogTemplateProvider provider;
    {
        std::lock_guard lk(g_providerMutex);
        provider = Provider();
    }
    if (const DialogTemplate* t = provider ? provider(resourceId_) : nullptr) {
        caption_ = t->caption;
        for (const ControlSpec& s : t->controls)
            controls_.push_back(MakeControl(s));
    }
    if (!local_.caption.empty())
        caption_ = local_.caption;
    for (const ControlSpec& s : local_.controls) {
        if (Control* c = Find(s.id)) {
            *c = MakeControl(s);
        } else {
            controls_.push_back(MakeControl(s));
        }
    }
}

bool Dialog::CreateDialogWindow(HWND owner) {
    BuildControls();
    // The new window starts with no focused control.
    focus_ = 0;
    if (!CreateWindowObject(owner))
        return false;
    // Sets the caption through DefWindowProc directly, bypassing this WindowProc, so observers get
    // no Caption change before Opened.
    plat::DefWindowProc(GetSafeHwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(caption_.c_str()));
    Notify({0, Aspect::Opened});
    // Observers hear Opened before OnInitDialog runs. The result is Live() because OnInitDialog
    // may destroy the window.
    plat::SendMessage(GetSafeHwnd(), WM_INITDIALOG, 0, 0);
    return Live();
}

// Fails with ERROR_INVALID_PARAMETER while a window exists. Returns the EndDialog value, or -1
// when creation fails, WM_QUIT arrives or the window is destroyed without EndDialog.
INT_PTR Dialog::DoModal(HWND owner) {
    if (Live()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    ended_ = false;
    result_ = -1;
    bool reenableOwner = false;
    // Only an owner that was enabled is disabled, and only such an owner is enabled again
    // afterwards.
    if (owner && plat::IsWindowEnabled(owner)) {
        plat::EnableWindow(owner, false);
        reenableOwner = true;
    }
    // A dialog ended inside OnInitDialog is never shown and runs no loop.
    if (CreateDialogWindow(owner) && !ended_) {
        plat::ShowWindow(GetSafeHwnd(), SW_SHOW);
        opened_ = true;
        CurrentUiPort()->DialogOpened(*this);
        modalRunning_ = true;
        RunModalLoop();
        modalRunning_ = false;
    }
    // The owner comes back before the dialog goes, so it is the one that stays active.
    if (reenableOwner)
        plat::EnableWindow(owner, true);
    if (Live()) {
        plat::ShowWindow(GetSafeHwnd(), SW_HIDE);
        DestroyWindow();
    }
    return result_;
}

// While the queue is empty, idle work runs with a count that rises each pass and restarts after
// every dispatched message. Once neither hook asks for more, the loop sleeps in WaitMessage.
void Dialog::RunModalLoop() {
    bool idle = true;
    long idleCount = 0;
    while (!ended_) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (idle) {
                bool more = OnKickIdle(idleCount);
                // RunIdleHook is called first, so it runs even when OnKickIdle already wants more.
                more = RunIdleHook(idleCount) || more;
                ++idleCount;
                if (!more)
                    idle = false;
                continue;
            }
            // A message sent from another thread may have ended the dialog during the peek.
            if (ended_)
                break;
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // WM_QUIT is posted again so the enclosing message loop also sees it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            ended_ = true;
            result_ = -1;
            break;
        }
        TranslateAndDispatch(msg);
        idle = true;
        idleCount = 0;
    }
}

// Modeless counterpart of DoModal. opened_ is set and the UI port told even when `visible` is
// false.
bool Dialog::Create(HWND owner, bool visible) {
    if (Live()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ended_ = false;
    result_ = -1;
    if (!CreateDialogWindow(owner))
        return false;
    if (visible && !ended_)
        plat::ShowWindow(GetSafeHwnd(), SW_SHOW);
    opened_ = true;
    CurrentUiPort()->DialogOpened(*this);
    return true;
}

// Only records the result. A modal dialog is then hidden and destroyed by DoModal once its loop
// sees ended_; a modeless one is hidden here and stays alive.
void Dialog::EndDialog(INT_PTR result) {
    RunOnOwner([&] {
        result_ = result;
        ended_ = true;
        if (!modalRunning_ && Live())
            plat::ShowWindow(GetSafeHwnd(), SW_HIDE);
    });
}

// --- Window procedure ------------------------------------------------------------------------

LRESULT Dialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND self = GetSafeHwnd();
    switch (msg) {
        case WM_INITDIALOG: {
            bool setFocus = OnInitDialog();
            // Default focus goes to the first focusable control in creation order, unless
            // OnInitDialog returned false, ended the dialog or set a focus itself.
            if (setFocus && !ended_ && focus_ == 0) {
                for (const Control& c : controls_) {
                    if (TakesFocus(c)) {
                        ApplyFocus(c.id);
                        break;
                    }
                }
            }
            return setFocus ? 1 : 0;
        }
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            LRESULT result = 0;
            if (header && OnNotify(static_cast<int>(header->idFrom), header, &result))
                return result;
            return 0;
        }
        case WM_TIMER:
            // Only timers without a callback reach OnTimer.
            if (lParam == 0)
                OnTimer(wParam);
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_KEYDOWN:
            // Keys reach controls only while the dialog window is enabled.
            if (plat::IsWindowEnabled(self))
                ApplyKey(static_cast<UINT>(wParam));
            return 0;
        case WM_KEYUP:
            return 0;
        case WM_HELP:
            OnHelp();
            return 1;
        case WM_SETTEXT:
            // caption_ is updated before observers hear Caption; a null text clears it.
            caption_ = lParam ? reinterpret_cast<const char*>(lParam) : "";
            plat::DefWindowProc(self, msg, wParam, lParam);
            Notify({0, Aspect::Caption});
            return 1;
        case WM_ENABLE:
        case WM_SHOWWINDOW:
            Notify({0, Aspect::DialogState});
            return 0;
        case WM_DESTROY:
            Notify({0, Aspect::Closed});
            // opened_ pairs exactly one DialogClosed with each DialogOpened.
            if (opened_) {
                opened_ = false;
                CurrentUiPort()->DialogClosed(*this);
            }
            OnDestroy();
            // A modal dialog destroyed under its loop ends it.
            if (modalRunning_ && !ended_) {
                ended_ = true;
                result_ = -1;
            }
            return 0;
        default:
            break;
    }
    // lParam points at the std::function passed by RunOnOwner; its sender stays blocked until this
    // returns.
    if (msg == InvokeMessage() && lParam != 0) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (msg == InputMessage()) {
        // The sequence number is the tag with the kind's four bits shifted off.
        const std::uint64_t seq = static_cast<std::uint64_t>(lParam) >> 4;
        std::function<void()> input;
        {
            std::lock_guard lk(inputMutex_);
            auto it = pendingInput_.find(seq);
            // An input that was already consumed is simply absent, and nothing runs.
            if (it != pendingInput_.end())
                input = std::move(it->second);
            // Earlier entries belong to inputs that a PreTranslateMessage consumed.
            pendingInput_.erase(pendingInput_.begin(), pendingInput_.upper_bound(seq));
        }
        // Runs after the lock is released, so the input may itself queue more input.
        if (input)
            input();
        return 0;
    }
    return Window::WindowProc(msg, wParam, lParam);
}

bool Dialog::OnInitDialog() {
    return true;
}

bool Dialog::OnCommand(int id, int code) {
    // Handles only BN_CLICKED from IDOK and IDCANCEL and returns false for everything else.
    if (code != BN_CLICKED)
        return false;
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool Dialog::OnNotify(int, NMHDR*, LRESULT*) {
    return false;
}
void Dialog::OnTimer(UINT_PTR) {}

// A disabled Cancel control blocks closing; with no Cancel control at all the close still goes
// through. Posting runs the cancel after the current message.
void Dialog::OnClose() {
    const Control* cancel = Find(IDCANCEL);
    if (cancel && !cancel->enabled)
        return;
    PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void Dialog::OnOK() {
    EndDialog(IDOK);
}
void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}
void Dialog::OnHelp() {
    ShowProgramHelp(GetSafeHwnd());
}
bool Dialog::OnKickIdle(long) {
    return false;
}

// A focused push button wins, then the first button styled BS_DEFPUSHBUTTON, and finally IDOK even
// when no such control exists.
int Dialog::DefaultButton() const {
    if (const Control* f = Find(focus_); f && IsPushButton(*f))
        return f->id;
    for (const Control& c : controls_) {
        if (IsPushButton(c) && (c.style & BS_DEFPUSHBUTTON))
            return c.id;
    }
    return IDOK;
}

bool Dialog::PreTranslateMessage(MSG& msg) {
    // Only key-downs for the dialog window itself are handled here. While the dialog is disabled
    // every key-down is swallowed; other keys return false and reach WindowProc's WM_KEYDOWN.
    if (msg.hwnd != GetSafeHwnd() || msg.message != WM_KEYDOWN)
        return false;
    if (!plat::IsWindowEnabled(GetSafeHwnd()))
        return true;
    switch (msg.wParam) {
        case VK_RETURN: {
            int id = DefaultButton();
            const Control* c = Find(id);
            // A missing default button still gets its command; an existing one must be enabled and
            // visible.
            if (!c || (c->enabled && c->visible))
                NotifyCommand(id, BN_CLICKED);
            return true;
        }
        case VK_ESCAPE:
            NotifyCommand(IDCANCEL, BN_CLICKED);
            return true;
        case VK_TAB: {
            // Next control that can take the focus, in creation order, wrapping around.
            std::size_t n = controls_.size();
            std::size_t start = 0;
            // The last match wins; with no focused control the search starts at index 0. Example:
            // three controls with focus on index 2 give start 3, so the first candidate is (3 + 0)
            // % 3 = 0.
            for (std::size_t i = 0; i < n; ++i) {
                if (controls_[i].id == focus_)
                    start = i + 1;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const Control& c = controls_[(start + k) % n];
                if (TakesFocus(c)) {
                    ApplyFocus(c.id);
                    break;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

// --- Model -----------------------------------------------------------------------------------

bool Dialog::AddControl(const ControlSpec& spec) {
    bool ok = false;
    RunOnOwner([&] {
        // An id already in local_ or in the live model is refused. The spec is kept in local_ so
        // later windows include it, and the live model gets it only while a window exists.
        bool known = std::any_of(local_.controls.begin(), local_.controls.end(),
                                 [&](const ControlSpec& s) { return s.id == spec.id; });
        if (known || Find(spec.id))
            return;
        local_.controls.push_back(spec);
        if (Live()) {
            controls_.push_back(MakeControl(spec));
            Notify({spec.id, Aspect::ControlAdded});
        }
        ok = true;
    });
    return ok;
}

bool Dialog::HasControl(int id) const {
    return ReadControl(id, [](const Control&) {});
}

std::optional<Control> Dialog::GetControl(int id) const {
    std::optional<Control> copy;
    // Returns a copy, so the caller holds no pointer into the model.
    ReadControl(id, [&](const Control& c) { copy = c; });
    return copy;
}

std::vector<int> Dialog::GetControlIds() const {
    std::vector<int> ids;
    RunOnOwner([&] {
        for (const Control& c : controls_)
            ids.push_back(c.id);
    });
    return ids;
}

// Without a window only caption_ changes, and observers are not told.
bool Dialog::SetWindowText(const std::string& caption) {
    bool ok = false;
    RunOnOwner([&] {
        if (Live()) {
            ok = plat::SetWindowText(GetSafeHwnd(), caption);
        } else {
            caption_ = caption;
            ok = true;
        }
    });
    return ok;
}

std::string Dialog::GetWindowText() const {
    std::string text;
    RunOnOwner([&] { text = caption_; });
    return text;
}

bool Dialog::SetDlgItemText(int id, const std::string& text) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        ok = true;
        bool edit = c.kind == ControlKind::Edit;
        // Observers hear Text only on a real change, while an edit gets EN_CHANGE either way.
        if (c.text != text) {
            c.text = text;
            Notify({id, Aspect::Text});
        }
        // A single-line edit reports every WM_SETTEXT as a change.
        if (edit)
            NotifyCommand(id, EN_CHANGE);
    });
    return ok;
}

std::string Dialog::GetDlgItemText(int id) const {
    std::string text;
    ReadControl(id, [&](const Control& c) { text = c.text; });
    return text;
}

// Copies at most size - 1 bytes, which may split a two-byte character, always terminates the
// buffer, and returns the number of bytes copied.
int Dialog::GetDlgItemText(int id, char* buffer, int size) const {
    if (!buffer || size <= 0)
        return 0;
    std::string text = GetDlgItemText(id);
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool Dialog::SetDlgItemInt(int id, UINT value, bool isSigned) {
    // Signed formatting reinterprets the bits, so 0xFFFFFFFF prints as -1.
    std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemText(id, text);
}

// Only leading spaces are skipped, and nothing may follow the digits: "  42" gives 42 with
// *translated true, "42 " gives 0 with it false. Unsigned reads reject a leading '-', and the
// value must fit 32 bits signed or unsigned.
UINT Dialog::GetDlgItemInt(int id, bool* translated, bool isSigned) const {
    if (translated)
        *translated = false;
    if (!HasControl(id))
        return 0;
    std::string text = GetDlgItemText(id);
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    if (*p == '\0' || (!isSigned && *p == '-'))
        return 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p || *end != '\0' || errno == ERANGE)
        return 0;
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX))
        return 0;
    if (translated)
        *translated = true;
    return static_cast<UINT>(v);
}

// Returns whether the control was disabled before the call, not whether the call succeeded; an
// unknown id gives false.
bool Dialog::EnableWindow(int id, bool enable) {
    bool wasDisabled = false;
    EditControl(id, [&](Control& c) {
        wasDisabled = !c.enabled;
        Assign(c, &Control::enabled, enable, Aspect::Enabled);
    });
    return wasDisabled;
}

bool Dialog::IsWindowEnabled(int id) const {
    bool enabled = false;
    ReadControl(id, [&](const Control& c) { enabled = c.enabled; });
    return enabled;
}

// Every cmdShow other than SW_HIDE shows the control; returns the previous visibility.
bool Dialog::ShowWindow(int id, int cmdShow) {
    bool wasVisible = false;
    EditControl(id, [&](Control& c) {
        wasVisible = c.visible;
        Assign(c, &Control::visible, cmdShow != SW_HIDE, Aspect::Visible);
    });
    return wasVisible;
}

bool Dialog::IsWindowVisible(int id) const {
    bool visible = false;
    ReadControl(id, [&](const Control& c) { visible = c.visible; });
    return visible;
}

bool Dialog::CheckDlgButton(int id, UINT check) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::RadioButton)
            return;
        ok = true;
        Assign(c, &Control::check, check, Aspect::Check);
    });
    return ok;
}

UINT Dialog::IsDlgButtonChecked(int id) const {
    UINT check = BST_UNCHECKED;
    ReadControl(id, [&](const Control& c) { check = c.check; });
    return check;
}

// Touches only radio buttons with ids in [firstId, lastId] and unchecks all but checkId. Returns
// true only when checkId is one of them.
bool Dialog::CheckRadioButton(int firstId, int lastId, int checkId) {
    bool ok = false;
    RunOnOwner([&] {
        for (Control& c : controls_) {
            if (c.id < firstId || c.id > lastId || c.kind != ControlKind::RadioButton)
                continue;
            UINT want = c.id == checkId ? BST_CHECKED : BST_UNCHECKED;
            if (c.id == checkId)
                ok = true;
            if (c.check != want) {
                c.check = want;
                Notify({c.id, Aspect::Check});
            }
        }
    });
    return ok;
}

bool Dialog::LimitText(int id, std::size_t bytes) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::Edit && c.kind != ControlKind::ComboBox)
            return;
        ok = true;
        // A limit of 0 stores 0x7FFFFFFE instead.
        Assign(c, &Control::limit, bytes == 0 ? std::size_t{0x7FFFFFFE} : bytes, Aspect::Limit);
    });
    return ok;
}

std::size_t Dialog::GetLimitText(int id) const {
    std::size_t limit = 0;
    ReadControl(id, [&](const Control& c) { limit = c.limit; });
    return limit;
}

// The old control's kill-focus notification goes out first, and the new focus is announced only if
// no handler moved focus again. An id with no control leaves focus_ on that id with no set-focus
// notification.
void Dialog::ApplyFocus(int id) {
    if (id == focus_)
        return;
    int old = focus_;
    focus_ = id;
    if (const Control* c = Find(old)) {
        switch (c->kind) {
            case ControlKind::Edit:
                NotifyCommand(old, EN_KILLFOCUS);
                break;
            case ControlKind::ListBox:
                NotifyCommand(old, LBN_KILLFOCUS);
                break;
            case ControlKind::ComboBox:
                NotifyCommand(old, CBN_KILLFOCUS);
                break;
            case ControlKind::ListView:
                SendListNotify(old, NM_KILLFOCUS, -1, 0, 0, 0, nullptr);
                break;
            default:
                break;
        }
    }
    if (focus_ != id)
        return;  // a kill-focus handler moved it elsewhere
    Notify({id, Aspect::Focus});
    if (const Control* c = Find(id)) {
        switch (c->kind) {
            case ControlKind::Edit:
                NotifyCommand(id, EN_SETFOCUS);
                break;
            case ControlKind::ListBox:
                NotifyCommand(id, LBN_SETFOCUS);
                break;
            case ControlKind::ComboBox:
                NotifyCommand(id, CBN_SETFOCUS);
                break;
            case ControlKind::ListView:
                SendListNotify(id, NM_SETFOCUS, -1, 0, 0, 0, nullptr);
                break;
            default:
                break;
        }
    }
}

// Returns the previous focus id. A non-zero id with no control is ignored, and 0 clears the focus.
int Dialog::SetFocus(int id) {
    int previous = 0;
    RunOnOwner([&] {
        previous = focus_;
        if (id == 0 || Find(id))
            ApplyFocus(id);
    });
    return previous;
}

int Dialog::GetFocus() const {
    int id = 0;
    RunOnOwner([&] { id = focus_; });
    return id;
}

bool Dialog::ModifyStyle(int id, DWORD remove, DWORD add) {
    return EditControl(id, [&](Control& c) {
        // New style is (old & ~remove) | add: 0x5 with remove 0x1 and add 0x8 gives 0xC.
        Assign(c, &Control::style, (c.style & ~remove) | add, Aspect::Style);
    });
}

bool Dialog::ModifyStyleEx(int id, DWORD remove, DWORD add) {
    return EditControl(id, [&](Control& c) {
        Assign(c, &Control::exStyle, (c.exStyle & ~remove) | add, Aspect::Style);
    });
}

bool Dialog::SetControlRect(int id, const RECT& rect) {
    return EditControl(id, [&](Control& c) {
        // The Rect change is reported even when the rectangle is unchanged.
        c.rect = rect;
        Notify({id, Aspect::Rect});
    });
}

bool Dialog::SetControlImages(int id, std::vector<int> images) {
    return EditControl(
        id, [&](Control& c) { Assign(c, &Control::images, std::move(images), Aspect::Images); });
}

bool Dialog::SetControlValue(int id, long value) {
    return EditControl(id, [&](Control& c) { Assign(c, &Control::value, value, Aspect::Value); });
}

// --- List view -------------------------------------------------------------------------------

int Dialog::InsertColumn(int id, int column, const std::string& title, int format, int width) {
    int index = -1;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::ListView || column < 0)
            return;
        // The position is clamped to the column count, so 5 on a two-column list inserts at 2; the
        // result is that index, or -1 when refused.
        index = std::min(column, static_cast<int>(c.columns.size()));
        c.columns.insert(c.columns.begin() + index,
                         ListColumn{title, width < 0 ? 0 : width, format});
        // Existing rows get an empty cell at the new position (column 0 stays the item text).
        for (ListRow& r : c.rows) {
            // Rows with fewer cells than the position are left short, and SetItemText grows them
            // when needed.
            if (index > 0 && static_cast<std::size_t>(index) <= r.cells.size()) {
                r.cells.insert(r.cells.begin() + index, std::string());
            }
        }
        Notify({id, Aspect::Columns});
    });
    return index;
}

bool Dialog::SetColumnWidth(int id, int column, int width) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (column < 0 || column >= static_cast<int>(c.columns.size()))
            return;
        ok = true;
        c.columns[static_cast<std::size_t>(column)].width = width;
        Notify({id, Aspect::Columns});
    });
    return ok;
}

int Dialog::GetColumnWidth(int id, int column) const {
    int width = 0;
    ReadControl(id, [&](const Control& c) {
        if (column >= 0 && column < static_cast<int>(c.columns.size())) {
            width = c.columns[static_cast<std::size_t>(column)].width;
        }
    });
    return width;
}

int Dialog::GetColumnCount(int id) const {
    int n = 0;
    ReadControl(id, [&](const Control& c) { n = static_cast<int>(c.columns.size()); });
    return n;
}

int Dialog::InsertItem(int id, int row, const std::string& text) {
    int index = -1;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::ListView || row < 0)
            return;
        index = std::min(row, static_cast<int>(c.rows.size()));
        ListRow r;
        // A row always has at least one cell, the item text, even in a list with no columns.
        r.cells.assign(std::max<std::size_t>(1, c.columns.size()), std::string());
        r.cells[0] = text;
        // A checkbox list starts each row with state image 1, the value SetCheck uses for
        // unchecked.
        if (c.exStyle & LVS_EX_CHECKBOXES)
            r.state = INDEXTOSTATEIMAGEMASK(1);
        c.rows.insert(c.rows.begin() + index, std::move(r));
        // Example: a mark on row 2 with an insert at row 1 moves to row 3; a mark of -1 stays.
        if (c.selectionMark >= index)
            ++c.selectionMark;
        Notify({id, Aspect::Rows, index});
    });
    return index;
}

bool Dialog::SetItemText(int id, int row, int column, const std::string& text) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (row < 0 || row >= static_cast<int>(c.rows.size()) || column < 0)
            return;
        // Columns beyond the header count are refused; with no columns only column 0 exists.
        std::size_t columns = std::max<std::size_t>(1, c.columns.size());
        if (static_cast<std::size_t>(column) >= columns)
            return;
        ListRow& r = c.rows[static_cast<std::size_t>(row)];
        if (r.cells.size() < columns)
            r.cells.resize(columns);
        ok = true;
        if (r.cells[static_cast<std::size_t>(column)] != text) {
            r.cells[static_cast<std::size_t>(column)] = text;
            Notify({id, Aspect::RowText, row});
        }
    });
    return ok;
}

std::string Dialog::GetItemText(int id, int row, int column) const {
    std::string text;
    ReadControl(id, [&](const Control& c) {
        if (row < 0 || row >= static_cast<int>(c.rows.size()) || column < 0)
            return;
        const ListRow& r = c.rows[static_cast<std::size_t>(row)];
        if (static_cast<std::size_t>(column) < r.cells.size()) {
            text = r.cells[static_cast<std::size_t>(column)];
        }
    });
    return text;
}

bool Dialog::DeleteItem(int id, int row) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::ListView || row < 0 || row >= static_cast<int>(c.rows.size())) {
            return;
        }
        c.rows.erase(c.rows.begin() + row);
        // Deleting the marked row clears the mark, and a mark below it moves up by one.
        if (c.selectionMark == row) {
            c.selectionMark = -1;
        } else if (c.selectionMark > row) {
            --c.selectionMark;
        }
        ok = true;
        Notify({id, Aspect::Rows, row});
    });
    return ok;
}

bool Dialog::DeleteAllItems(int id) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::ListView)
            return;
        c.rows.clear();
        c.selectionMark = -1;
        ok = true;
        Notify({id, Aspect::Rows});
    });
    return ok;
}

int Dialog::GetItemCount(int id) const {
    int n = 0;
    ReadControl(id, [&](const Control& c) { n = static_cast<int>(c.rows.size()); });
    return n;
}

// Changes one row's state the way the list view does it: asks (LVN_ITEMCHANGING), applies,
// keeps single selection and the single focused row, reports (LVN_ITEMCHANGED). The control
// is looked up again after every notification: a handler may change the list.
bool Dialog::ChangeRowState(Control& control, int row, UINT state, UINT mask) {
    const int id = control.id;
    auto rowOf = [&]() -> ListRow* {
        Control* c = Find(id);
        if (!c || row < 0 || row >= static_cast<int>(c->rows.size()))
            return nullptr;
        return &c->rows[static_cast<std::size_t>(row)];
    };
    ListRow* r = rowOf();
    if (!r)
        return false;
    UINT oldState = r->state;
    // Example: old state 0x3, mask 0x2 and state 0 give new state 0x1.
    UINT newState = (oldState & ~mask) | (state & mask);
    // No change sends nothing and counts as success.
    if (newState == oldState)
        return true;
    LRESULT veto = 0;
    SendListNotify(id, LVN_ITEMCHANGING, row, newState, oldState, LVIF_STATE, &veto);
    // A non-zero reply to LVN_ITEMCHANGING vetoes the change.
    if (veto != 0)
        return false;
    // Only one row has the focus; a single-selection list has only one selected row.
    bool takesFocus = (newState & LVIS_FOCUSED) && !(oldState & LVIS_FOCUSED);
    bool takesSelection = (newState & LVIS_SELECTED) && !(oldState & LVIS_SELECTED);
    if (Control* c = Find(id);
        c && (takesFocus || (takesSelection && (c->style & LVS_SINGLESEL)))) {
        UINT drop = (takesFocus ? LVIS_FOCUSED : 0u) |
                    (takesSelection && (c->style & LVS_SINGLESEL) ? LVIS_SELECTED : 0u);
        // Each other row losing the flag goes through ChangeRowState, so it gets its own
        // notifications and may veto; the list is looked up again after each one.
        for (int other = 0; other < static_cast<int>(c->rows.size()); ++other) {
            if (other != row && (c->rows[static_cast<std::size_t>(other)].state & drop)) {
                ChangeRowState(*c, other, 0, drop);
                c = Find(id);
                if (!c)
                    return false;
            }
        }
    }
    r = rowOf();
    if (!r)
        return false;
    // Recomputed from the row as it is now, since handlers may have changed its state meanwhile.
    oldState = r->state;
    newState = (oldState & ~mask) | (state & mask);
    r->state = newState;
    Notify({id, Aspect::RowState, row});
    SendListNotify(id, LVN_ITEMCHANGED, row, newState, oldState, LVIF_STATE, nullptr);
    return true;
}

bool Dialog::SetItemState(int id, int row, UINT state, UINT mask) {
    bool ok = false;
    RunOnOwner([&] {
        Control* c = Find(id);
        if (!c || c->kind != ControlKind::ListView)
            return;
        // Row -1 applies to every row counted at the start, and ok stays true only if each row's
        // change succeeded.
        if (row == -1) {
            ok = true;
            int count = static_cast<int>(c->rows.size());
            for (int i = 0; i < count; ++i) {
                c = Find(id);
                if (!c)
                    return;
                ok = ChangeRowState(*c, i, state, mask) && ok;
            }
            return;
        }
        ok = ChangeRowState(*c, row, state, mask);
    });
    return ok;
}

UINT Dialog::GetItemState(int id, int row, UINT mask) const {
    UINT state = 0;
    ReadControl(id, [&](const Control& c) {
        if (row >= 0 && row < static_cast<int>(c.rows.size())) {
            state = c.rows[static_cast<std::size_t>(row)].state & mask;
        }
    });
    return state;
}

bool Dialog::SetCheck(int id, int row, bool checked) {
    return SetItemState(id, row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

bool Dialog::GetCheck(int id, int row) const {
    // The state image index sits from bit 12 up; SetCheck stores 2 for checked and 1 for
    // unchecked.
    return (GetItemState(id, row, LVIS_STATEIMAGEMASK) >> 12) == 2;
}

bool Dialog::SetItemData(int id, int row, LPARAM data) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (row < 0 || row >= static_cast<int>(c.rows.size()))
            return;
        c.rows[static_cast<std::size_t>(row)].data = data;
        ok = true;
    });
    return ok;
}

LPARAM Dialog::GetItemData(int id, int row) const {
    LPARAM data = 0;
    ReadControl(id, [&](const Control& c) {
        if (row >= 0 && row < static_cast<int>(c.rows.size())) {
            data = c.rows[static_cast<std::size_t>(row)].data;
        }
    });
    return data;
}

int Dialog::GetNextItem(int id, int start, UINT flags) const {
    int found = -1;
    ReadControl(id, [&](const Control& c) {
        UINT want = ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0u) |
                    ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0u);
        // Searches forward from start + 1 without wrapping, and start -1 begins at row 0. With
        // neither flag every row matches, so the next row is returned.
        for (int i = std::max(0, start + 1); i < static_cast<int>(c.rows.size()); ++i) {
            if ((c.rows[static_cast<std::size_t>(i)].state & want) == want) {
                found = i;
                return;
            }
        }
    });
    return found;
}

int Dialog::GetSelectedCount(int id) const {
    int n = 0;
    ReadControl(id, [&](const Control& c) {
        for (const ListRow& r : c.rows)
            n += (r.state & LVIS_SELECTED) ? 1 : 0;
    });
    return n;
}

int Dialog::GetSelectionMark(int id) const {
    int mark = -1;
    ReadControl(id, [&](const Control& c) { mark = c.selectionMark; });
    return mark;
}

// The row is stored without a range check; returns the previous mark.
int Dialog::SetSelectionMark(int id, int row) {
    int previous = -1;
    EditControl(id, [&](Control& c) {
        previous = c.selectionMark;
        c.selectionMark = row;
        if (previous != row)
            Notify({id, Aspect::Selection});
    });
    return previous;
}

// --- List box and combo box ------------------------------------------------------------------

int Dialog::InsertString(int id, int index, const std::string& text) {
    int at = -1;
    EditControl(id, [&](Control& c) {
        if (!IsList(c))
            return;
        int count = static_cast<int>(c.rows.size());
        // An index past the end is refused with -1, and any negative index appends.
        if (index > count)
            return;
        at = index < 0 ? count : index;
        ListRow r;
        r.cells.push_back(text);
        c.rows.insert(c.rows.begin() + at, std::move(r));
        if (c.curSel >= at)
            ++c.curSel;
        Notify({id, Aspect::Rows, at});
    });
    return at;
}

int Dialog::AddString(int id, const std::string& text) {
    return InsertString(id, -1, text);
}

// Returns the number of rows left, or -1 when refused.
int Dialog::DeleteString(int id, int index) {
    int left = -1;
    EditControl(id, [&](Control& c) {
        if (!IsList(c) || index < 0 || index >= static_cast<int>(c.rows.size()))
            return;
        c.rows.erase(c.rows.begin() + index);
        if (c.curSel == index) {
            c.curSel = -1;
        } else if (c.curSel > index) {
            --c.curSel;
        }
        left = static_cast<int>(c.rows.size());
        Notify({id, Aspect::Rows, index});
    });
    return left;
}

bool Dialog::ResetContent(int id) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (!IsList(c))
            return;
        c.rows.clear();
        c.curSel = -1;
        ok = true;
        Notify({id, Aspect::Rows});
    });
    return ok;
}

int Dialog::GetCount(int id) const {
    return GetItemCount(id);
}

int Dialog::SetCurSel(int id, int index) {
    int result = -1;
    EditControl(id, [&](Control& c) {
        if (!IsList(c))
            return;
        // An index outside the list clears the selection and reports an error, as on Windows.
        bool valid = index >= 0 && index < static_cast<int>(c.rows.size());
        int sel = valid ? index : -1;
        result = sel;
        // A combo box's edit text takes the selected row's text.
        if (c.kind == ControlKind::ComboBox && valid) {
            c.text = c.rows[static_cast<std::size_t>(index)].cells[0];
        }
        if (c.curSel != sel) {
            c.curSel = sel;
            Notify({id, Aspect::Selection});
        }
    });
    return result;
}

int Dialog::GetCurSel(int id) const {
    int sel = -1;
    ReadControl(id, [&](const Control& c) { sel = c.curSel; });
    return sel;
}

std::string Dialog::GetLBText(int id, int index) const {
    return GetItemText(id, index, 0);
}

// --- Progress and animation ------------------------------------------------------------------

bool Dialog::SetRange(int id, int low, int high) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::Progress)
            return;
        ok = true;
        c.rangeMin = low;
        c.rangeMax = high;
        // The new range is reported even when it is unchanged.
        Notify({id, Aspect::Range});
        // The position is clamped into the new range whichever bound is larger, so a range of 10
        // to 0 turns position 15 into 10.
        int pos = std::clamp(c.pos, std::min(low, high), std::max(low, high));
        if (pos != c.pos) {
            c.pos = pos;
            Notify({id, Aspect::Position});
        }
    });
    return ok;
}

std::pair<int, int> Dialog::GetRange(int id) const {
    std::pair<int, int> range{0, 0};
    ReadControl(id, [&](const Control& c) { range = {c.rangeMin, c.rangeMax}; });
    return range;
}

// Returns the position before the call; the new one is clamped the same way as in SetRange.
int Dialog::SetPos(int id, int pos) {
    int previous = 0;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::Progress)
            return;
        previous = c.pos;
        pos = std::clamp(pos, std::min(c.rangeMin, c.rangeMax), std::max(c.rangeMin, c.rangeMax));
        if (pos != c.pos) {
            c.pos = pos;
            Notify({id, Aspect::Position});
        }
    });
    return previous;
}

int Dialog::GetPos(int id) const {
    int pos = 0;
    ReadControl(id, [&](const Control& c) { pos = c.pos; });
    return pos;
}

// Opening stops any play and always notifies.
bool Dialog::AnimateOpen(int id, int resourceId) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::Animation)
            return;
        ok = true;
        c.playing = false;
        c.animation = resourceId;
        Notify({id, Aspect::Animation});
    });
    return ok;
}

bool Dialog::AnimatePlay(int id) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        // Play needs an opened animation, a non-zero resource id.
        if (c.kind != ControlKind::Animation || c.animation == 0)
            return;
        ok = true;
        Assign(c, &Control::playing, true, Aspect::Animation);
    });
    return ok;
}

bool Dialog::AnimateStop(int id) {
    bool ok = false;
    EditControl(id, [&](Control& c) {
        if (c.kind != ControlKind::Animation)
            return;
        ok = true;
        Assign(c, &Control::playing, false, Aspect::Animation);
    });
    return ok;
}

// --- Observers -------------------------------------------------------------------------------

int Dialog::AddObserver(DialogObserver observer) {
    // Tokens come from a running counter, so each AddObserver returns a new one for this dialog.
    int token = 0;
    RunOnOwner([&] {
        token = nextObserver_++;
        observers_.emplace_back(token, std::move(observer));
    });
    return token;
}

// An unknown token does nothing.
void Dialog::RemoveObserver(int token) {
    RunOnOwner([&] { std::erase_if(observers_, [&](const auto& o) { return o.first == token; }); });
}

// --- User input ------------------------------------------------------------------------------

bool Dialog::AcceptsInput(int id) const {
    // Checked when queued input is applied, not when it is queued.
    if (!Live() || !plat::IsWindowEnabled(GetSafeHwnd()))
        return false;
    const Control* c = Find(id);
    return c && c->enabled && c->visible;
}

void Dialog::ApplyClick(int id) {
    // Focus moves first, as a real click would, and the control is looked up again afterwards
    // because focus handlers may change the model.
    Control* c = Find(id);
    if (!c)
        return;
    switch (c->kind) {
        case ControlKind::Button:
            ApplyFocus(id);
            NotifyCommand(id, BN_CLICKED);
            break;
        case ControlKind::CheckBox:
            ApplyFocus(id);
            if ((c = Find(id))) {
                // Any state other than checked, indeterminate included, becomes checked.
                c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
                Notify({id, Aspect::Check});
            }
            NotifyCommand(id, BN_CLICKED);
            break;
        case ControlKind::RadioButton: {
            ApplyFocus(id);
            if (!(c = Find(id)))
                break;
            int group = c->group;
            for (Control& other : controls_) {
                if (other.kind != ControlKind::RadioButton)
                    continue;
                // The clicked button is checked and others in the same non-zero group are
                // unchecked; with group 0 the other radio buttons keep their state.
                UINT want = other.id == id ? BST_CHECKED
                                           : (group != 0 && other.group == group ? BST_UNCHECKED
                                                                                 : other.check);
                if (other.check != want) {
                    other.check = want;
                    Notify({other.id, Aspect::Check});
                }
            }
            NotifyCommand(id, BN_CLICKED);
            break;
        }
        case ControlKind::Static:
        case ControlKind::Picture:
            // Static and picture controls never take focus and notify only when styled SS_NOTIFY.
            if (c->style & SS_NOTIFY)
                NotifyCommand(id, STN_CLICKED);
            break;
        case ControlKind::ListView:
            ApplyFocus(id);
            SendListNotify(id, NM_CLICK, -1, 0, 0, 0, nullptr);
            break;
        case ControlKind::Edit:
        case ControlKind::ListBox:
        case ControlKind::ComboBox:
            ApplyFocus(id);
            break;
        default:
            break;
    }
}

void Dialog::ApplyKey(UINT vk) {
    // F1 asks for help whatever has the focus; other keys act only on an enabled, visible focused
    // control.
    if (vk == VK_F1) {
        plat::SendMessage(GetSafeHwnd(), WM_HELP, 0, 0);
        return;
    }
    Control* c = Find(focus_);
    if (!c || !c->enabled || !c->visible)
        return;
    const int id = c->id;
    switch (c->kind) {
        case ControlKind::Button:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            if (vk == VK_SPACE)
                ApplyClick(id);
            break;
        case ControlKind::ListView: {
            if (Live()) {
                NMLVKEYDOWN nm{NMHDR{GetSafeHwnd(), static_cast<UINT_PTR>(id), LVN_KEYDOWN},
                               static_cast<WORD>(vk), 0};
                plat::SendMessage(GetSafeHwnd(), WM_NOTIFY, static_cast<WPARAM>(id),
                                  reinterpret_cast<LPARAM>(&nm));
            }
            c = Find(id);
            // After LVN_KEYDOWN, Space on a checkbox list toggles the focused row's check through
            // ChangeRowState, so a handler may veto it.
            if (vk == VK_SPACE && c && (c->exStyle & LVS_EX_CHECKBOXES)) {
                int row = GetNextItem(id, -1, LVNI_FOCUSED);
                if (row >= 0) {
                    bool checked = GetCheck(id, row);
                    ChangeRowState(*c, row, INDEXTOSTATEIMAGEMASK(checked ? 1 : 2),
                                   LVIS_STATEIMAGEMASK);
                }
            }
            break;
        }
        default:
            break;
    }
}

bool Dialog::InputClick(int id) {
    // Like the other Input methods, returns only whether the input was queued; the click itself
    // happens later on the dialog's thread.
    return QueueInput(id, InputKind::Click, [this, id] {
        if (AcceptsInput(id))
            ApplyClick(id);
    });
}

bool Dialog::InputText(int id, const std::string& text) {
    return QueueInput(id, InputKind::Text, [this, id, text] {
        if (!AcceptsInput(id))
            return;
        Control* c = Find(id);
        if (c->kind != ControlKind::Edit && c->kind != ControlKind::ComboBox)
            return;
        ApplyFocus(id);
        if (!(c = Find(id)))
            return;
        bool edit = c->kind == ControlKind::Edit;
        // Text longer than the limit is cut at a character boundary. EN_MAXTEXT goes only to edit
        // controls, after the Text notice and before the change notification.
        std::string cut = CutToLimit(text, c->limit);
        bool truncated = cut.size() < text.size();
        bool changed = cut != c->text;
        if (changed) {
            c->text = cut;
            Notify({id, Aspect::Text});
        }
        if (truncated && edit)
            NotifyCommand(id, EN_MAXTEXT);
        if (changed)
            NotifyCommand(id, edit ? EN_CHANGE : CBN_EDITCHANGE);
    });
}

bool Dialog::InputClickRow(int id, int row, ClickKind kind) {
    return QueueInput(id, InputKind::ClickRow, [this, id, row, kind] {
        if (!AcceptsInput(id))
            return;
        Control* c = Find(id);
        // Row -1 stands for a click outside every row.
        if (row < -1 || row >= static_cast<int>(c->rows.size()))
            return;
        ApplyFocus(id);
        if (!(c = Find(id)))
            return;
        if (c->kind == ControlKind::ListView) {
            if (row < 0) {
                // A click on the empty part of the list clears the selection.
                for (int other = 0; other < static_cast<int>(c->rows.size()); ++other) {
                    if (c->rows[static_cast<std::size_t>(other)].state & LVIS_SELECTED) {
                        ChangeRowState(*c, other, 0, LVIS_SELECTED);
                        if (!(c = Find(id)))
                            return;
                    }
                }
            } else {
                // A click on a row leaves only that row selected, focuses it and moves the
                // selection mark to it.
                for (int other = 0; other < static_cast<int>(c->rows.size()); ++other) {
                    if (other != row &&
                        (c->rows[static_cast<std::size_t>(other)].state & LVIS_SELECTED)) {
                        ChangeRowState(*c, other, 0, LVIS_SELECTED);
                        if (!(c = Find(id)))
                            return;
                    }
                }
                ChangeRowState(*c, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                if (!(c = Find(id)))
                    return;
                if (c->selectionMark != row) {
                    c->selectionMark = row;
                    Notify({id, Aspect::Selection});
                }
            }
            // Any kind other than Right and Double sends NM_CLICK.
            UINT code = kind == ClickKind::Right    ? NM_RCLICK
                        : kind == ClickKind::Double ? NM_DBLCLK
                                                    : NM_CLICK;
            SendListNotify(id, code, row, 0, 0, 0, nullptr);
        } else if (IsList(*c)) {
            // List and combo boxes ignore clicks outside their rows.
            if (row < 0)
                return;
            if (c->kind == ControlKind::ComboBox) {
                c->text = c->rows[static_cast<std::size_t>(row)].cells[0];
            }
            if (c->curSel != row) {
                c->curSel = row;
                Notify({id, Aspect::Selection});
            }
            NotifyCommand(id, LBN_SELCHANGE);  // CBN_SELCHANGE has the same value
            if (kind == ClickKind::Double)
                NotifyCommand(id, LBN_DBLCLK);
        }
    });
}

bool Dialog::InputCheckRow(int id, int row, bool checked) {
    return QueueInput(id, InputKind::CheckRow, [this, id, row, checked] {
        if (!AcceptsInput(id))
            return;
        Control* c = Find(id);
        // Only list views with checkboxes accept a row check.
        if (c->kind != ControlKind::ListView || !(c->exStyle & LVS_EX_CHECKBOXES))
            return;
        if (row < 0 || row >= static_cast<int>(c->rows.size()))
            return;
        ApplyFocus(id);
        if ((c = Find(id))) {
            ChangeRowState(*c, row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
        }
    });
}

bool Dialog::InputFocus(int id) {
    return QueueInput(id, InputKind::Focus, [this, id] {
        // AcceptsInput has confirmed that the control exists before it is dereferenced.
        if (AcceptsInput(id) && TakesFocus(*Find(id)))
            ApplyFocus(id);
    });
}

bool Dialog::InputKey(UINT vk) {
    // Key down and key up are posted, so they travel through the message loop like real keys;
    // returns false if either post fails.
    return Live() && plat::PostMessage(GetSafeHwnd(), WM_KEYDOWN, vk, 0) &&
           plat::PostMessage(GetSafeHwnd(), WM_KEYUP, vk, 0);
}

bool Dialog::InputClose() {
    // Close arrives as the system close command, posted like real input.
    return Live() && plat::PostMessage(GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace plat
