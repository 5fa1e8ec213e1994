// Owner of the precompiled header that the Windows test programs share
// (tests/win/CMakeLists.txt); it has no code of its own.
