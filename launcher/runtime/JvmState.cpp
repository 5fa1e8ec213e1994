#include "runtime/JvmState.h"

// Process-wide and never destroyed (as the log is): a thread that still runs
// while the process exits may read it after the static destructors.
std::string& jvmHome = *new std::string();
std::string& jvmVersionText = *new std::string();
