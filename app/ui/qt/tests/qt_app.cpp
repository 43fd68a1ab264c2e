#include "qt_app.h"

#include <QApplication>
#include <cstdlib>

#include "qtui/front_end.h"

namespace sonabrix::testing {

void EnsureQtApp() {
    if (QApplication::instance())
        return;
    // No display in the tests.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "qtui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    qtui::InstallQtFrontEnd();
}

}  // namespace sonabrix::testing

// LeakSanitizer: the font configuration library keeps a few caches for the life of the process
// (not ours to free); under the sanitizer presets they would fail every Qt test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
