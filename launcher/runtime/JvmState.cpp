#include "runtime/JvmState.h"

std::string jvmHome;
std::string jvmVersionText;
