// The log of native unit tests: lines are kept in memory instead of a file.
#pragma once

#include <string>
#include <vector>

// Every line logged since the last clear; error lines start with "ERROR: ".
std::vector<std::wstring>& capturedLog();
void clearCapturedLog();
