// jvmstart.exe PATH_OF_JVM_DLL
// Loads jvm.dll, creates a Java VM without options and ends: the shortest way
// from process start to a running VM, which bench/startup.sh compares the
// installer's start-up with. Exit code 0 when the VM was created, 2 on bad
// usage, 3 when the library or its entry point is missing, 4 when creation
// failed.
#include <windows.h>

#include <jni.h>

#include <string>

using CreateJavaVM = jint(JNICALL*)(JavaVM**, void**, void*);

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    // A runtime's libraries beside bin\<subdir>\jvm.dll live in bin: add it to
    // the DLL search, as every program that loads jvm.dll must.
    std::wstring bin = argv[1];
    for (int up = 0; up < 2 && bin.find_last_of(L"\\/") != std::wstring::npos; ++up)
        bin.resize(bin.find_last_of(L"\\/"));
    SetDllDirectoryW(bin.c_str());
    HMODULE jvm = LoadLibraryW(argv[1]);
    if (jvm == nullptr) return 3;
    auto create = reinterpret_cast<CreateJavaVM>(reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")));
    if (create == nullptr) return 3;
    JavaVMInitArgs initArgs{};
    initArgs.version = JNI_VERSION_1_8;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    return create(&vm, reinterpret_cast<void**>(&env), &initArgs) == JNI_OK ? 0 : 4;
}
