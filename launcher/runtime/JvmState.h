// Facts about the chosen Java runtime, shared by the search, the probe, variable
// expansion and the JVM start.
#pragma once

#include <string>

// The chosen runtime's home as "<dir of java.exe>\.." (8-bit, file-API code page);
// empty until a runtime has been chosen.
extern std::string& jvmHome;
// The Java version text of the chosen runtime; empty until known.
extern std::string& jvmVersionText;
