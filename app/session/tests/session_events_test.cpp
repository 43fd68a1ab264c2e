// Power and session events: which end the program, what is logged, the termination notice
// and what happens to an open session.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/sysevents.h"
#include "res/strings.h"
#include "session_harness.h"

namespace sonabrix::testing {
namespace {

// One table row: the event code to send, the name its log line must carry ("Unknown" where the
// handler names none), and whether the event must end the program.
struct EventCase {
    plat::WPARAM event;
    const char* name;
    bool terminates;
};

// Each table loop calls Renew before every case, because a termination, its recorded exit and its
// box would otherwise carry over into the next case's checks.
class SessionEvents : public SessionTest {
  protected:
    // Sends the event to the main window and returns its answer.
    plat::LRESULT Send(plat::UINT msg, plat::WPARAM event) {
        return plat::SendMessage(dialog_->GetSafeHwnd(), msg, event, 0);
    }
    // A terminating case must leave exactly one exit with code 0, one box holding IDS_TERMINATING
    // with an empty caption, one ripping deinit and a terminating session. Any other case must
    // leave none of these.
    void ExpectOutcome(const EventCase& c, const char* logFormat) {
        SCOPED_TRACE(c.name);
        // snprintf cuts anything past 127 characters, so an over-long name would make LogHas
        // search for a truncated line.
        char line[128];
        std::snprintf(line, sizeof line, logFormat, c.name);
        EXPECT_TRUE(LogHas(line));
        if (c.terminates) {
            EXPECT_EQ(hooks_.exits, std::vector<int>{0});
            ASSERT_EQ(ui_->Boxes().size(), 1u);
            EXPECT_EQ(ui_->Boxes()[0].text, res::LoadString(res::IDS_TERMINATING));
            EXPECT_EQ(ui_->Boxes()[0].caption, "");
            EXPECT_EQ(hooks_.rippingDeinits, 1);
            EXPECT_TRUE(session_->IsTerminating());
        } else {
            EXPECT_TRUE(hooks_.exits.empty());
            EXPECT_TRUE(ui_->Boxes().empty());
            EXPECT_FALSE(session_->IsTerminating());
        }
    }
    // A fresh controller and process state for the next case.
    void Renew() {
        // Detaching first means the dialog never routes a message to the controller that
        // make_unique is about to replace and destroy.
        dialog_->Attach(nullptr);
        session_ = std::make_unique<SessionController>(*window_, hooks_, *log_);
        dialog_->Attach(session_.get());
        // Termination is tracked outside the controller, so a fresh controller alone would still
        // see the previous case's termination.
        ResetTerminationForTesting();
        hooks_.exits.clear();
        hooks_.rippingDeinits = 0;
        ui_->ClearBoxes();
    }
};

// Every power event is answered with BROADCAST_QUERY_DENY, whether or not it ends the program.
TEST_F(SessionEvents, PowerEvents) {
    const EventCase cases[] = {
        {plat::PBT_APMQUERYSUSPEND, "PBT_APMQUERYSUSPEND", true},
        {plat::PBT_APMQUERYSTANDBY, "Unknown", true},
        {plat::PBT_APMQUERYSUSPENDFAILED, "PBT_APMQUERYSUSPENDFAILED", false},
        {plat::PBT_APMSUSPEND, "PBT_APMSUSPEND", false},
        {plat::PBT_APMRESUMECRITICAL, "PBT_APMRESUMECRITICAL", true},
        {plat::PBT_APMRESUMESUSPEND, "PBT_APMRESUMESUSPEND", true},
        {plat::PBT_APMBATTERYLOW, "PBT_APMBATTERLOW", false},
        {plat::PBT_APMPOWERSTATUSCHANGE, "PBT_APMPOWERSTATUSCHANGE", false},
        {plat::PBT_APMOEMEVENT, "PBT_APMOEMEVENT", true},
        {plat::PBT_APMRESUMEAUTOMATIC, "PBT_APMRESUMEAUTOMATIC", true},
        {plat::PBT_POWERSETTINGCHANGE, "Unknown", true},
    };
    for (const EventCase& c : cases) {
        Renew();
        EXPECT_EQ(Send(plat::WM_POWERBROADCAST, c.event), plat::BROADCAST_QUERY_DENY) << c.name;
        ExpectOutcome(c, "OnPowerBroadcast[%s]\r\n");
    }
}

// Session-change events are always answered with 0; only the log line and the outcome differ from
// case to case.
TEST_F(SessionEvents, SessionEvents) {
    const EventCase cases[] = {
        {plat::WTS_CONSOLE_CONNECT, "WTS_CONSOLE_CONNECT", true},
        {plat::WTS_CONSOLE_DISCONNECT, "WTS_CONSOLE_DISCONNECT", false},
        {plat::WTS_REMOTE_CONNECT, "Unknown", true},
        {plat::WTS_REMOTE_DISCONNECT, "Unknown", true},
        {plat::WTS_SESSION_LOGON, "WTS_SESSION_LOGON", true},
        {plat::WTS_SESSION_LOGOFF, "WTS_SESSION_LOGOFF", false},
        {plat::WTS_SESSION_LOCK, "WTS_SESSION_LOCK", false},
        {plat::WTS_SESSION_UNLOCK, "WTS_SESSION_UNLOCK", true},
        {plat::WTS_SESSION_REMOTE_CONTROL, "Unknown", true},
    };
    for (const EventCase& c : cases) {
        Renew();
        EXPECT_EQ(Send(plat::WM_WTSSESSION_CHANGE, c.event), 0) << c.name;
        ExpectOutcome(c, "OnWtSessionChange[%s]\r\n");
    }
}

// Here the events arrive through real power broadcasts rather than direct sends, and both events
// terminate, yet the exit and the notice must be recorded only once.
TEST_F(SessionEvents, TerminationReleasesAnOpenSessionOnce) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    ASSERT_TRUE(session_->IsSessionOpen());
    ASSERT_TRUE(plat::RegisterForPowerBroadcasts(dialog_->GetSafeHwnd()));
    EXPECT_EQ(plat::InjectPowerEvent(plat::PBT_APMRESUMESUSPEND), 1);
    EXPECT_EQ(plat::InjectPowerEvent(plat::PBT_APMRESUMEAUTOMATIC), 1);
    // Pumps the UI thread until the later event's line is logged, so both injected events have
    // been handled before the checks.
    ASSERT_TRUE(RunUntil([&] { return LogHas("OnPowerBroadcast[PBT_APMRESUMEAUTOMATIC]"); }));
    // Unregistering before the checks keeps further broadcasts from reaching the dialog.
    plat::UnregisterForPowerBroadcasts(dialog_->GetSafeHwnd());
    EXPECT_FALSE(session_->IsSessionOpen());
    // The notice and the exit come once.
    EXPECT_EQ(hooks_.exits, std::vector<int>{0});
    EXPECT_EQ(ui_->Boxes().size(), 1u);
    // The dictionary sees the link go at once, without a Disconnect.
    ASSERT_TRUE(RunUntil([&] { return emulator_.Log().find("went away") != std::string::npos; }));
    // The last request the emulator saw is not a disconnect, so the link was dropped rather than
    // closed in order.
    EXPECT_NE(emulator_.Requests().back(), "disconnect");
    // Commands do nothing any more.
    EXPECT_TRUE(window_->IsNoticeUp());
    session_->OnConnectCommand();
    EXPECT_FALSE(session_->IsSessionOpen());
}

// While a modal notice is up, a terminating event records nothing; clearing the flag delivers both
// the exit and the termination notice.
TEST_F(SessionEvents, ModalNoticeDefersTheTerminationNotice) {
    session_->SetModalNoticeUp(true);
    Send(plat::WM_WTSSESSION_CHANGE, plat::WTS_SESSION_UNLOCK);
    EXPECT_TRUE(hooks_.exits.empty());
    EXPECT_TRUE(ui_->Boxes().empty());
    session_->SetModalNoticeUp(false);
    EXPECT_EQ(hooks_.exits, std::vector<int>{0});
    ASSERT_EQ(ui_->Boxes().size(), 1u);
    EXPECT_EQ(ui_->Boxes()[0].text, res::LoadString(res::IDS_TERMINATING));
}

}  // namespace
}  // namespace sonabrix::testing
