// The one QApplication of a test program, made on first use.
#pragma once

namespace sonabrix::testing {

void EnsureQtApp();

}  // namespace sonabrix::testing
