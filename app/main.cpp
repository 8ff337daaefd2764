// kelmo: the program's entry point.

#include "app/ArchiveRun.h"

int main(int argc, char** argv) {
    return kelmo::runArchiver(argc, argv);
}
