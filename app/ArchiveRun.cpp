// The archive runs: command line, compress, extract and compare.

#include "app/ArchiveRun.h"

#include "core/ResourceMonitor.h"

namespace kelmo {

int runArchiver(int argc, char** argv) {
    (void)argc;
    (void)argv;
    ResourceMonitor::instance().start();
    return 0;
}

}  // namespace kelmo
