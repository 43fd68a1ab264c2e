// The emulator's command line and what `sonabrix-devsim ctl` passes on through the control
// socket, as any arguments (the input split at zero bytes): a parse either fails with a reason
// or gives settings that can be applied, and a model record it accepts builds into one of the
// record's lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model_record.h"
#include "options.h"
#include "testsupport/fuzz_support.h"

namespace {

using testsupport::Check;

void CheckChanges(const devsim::Changes& changes) {
    devsim::DeviceState state;
    devsim::LinkSettings link;
    devsim::Faults faults;
    changes.ApplyState(state);
    changes.ApplyLink(link);
    changes.ApplyFaults(faults);
    if (changes.model && *changes.model) {
        const size_t n = devsim::BuildModelRecord(**changes.model).size();
        Check(n == 14 || n == 20 || n == 23 || n == 25);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::vector<std::string> args = testsupport::SplitAtZeros(data, size);

    std::string why;
    if (auto line = devsim::ParseCommandLine(args, &why)) {
        CheckChanges(line->changes);
    } else {
        Check(!why.empty());
    }
    why.clear();
    if (auto changes = devsim::ParseControlArgs(args, &why)) {
        CheckChanges(*changes);
    } else {
        Check(!why.empty());
    }
    for (const std::string& a : args) {
        devsim::ParseSize(a);
        if (auto spec = devsim::ParseModelSpec(a)) {
            const size_t n = devsim::BuildModelRecord(*spec).size();
            Check(n == 14 || n == 20 || n == 23 || n == 25);
        }
    }
    return 0;
}
