// The archive runs: command line, compress, extract and compare.
#pragma once

namespace kelmo {

// Runs the program with its command line; returns the exit status.
int runArchiver(int argc, char** argv);

}  // namespace kelmo
