/*
 * Resolves each native's export name with GetProcAddress on the given module, then registers the
 * whole table.
 */
#include "RegisterNatives.h"

#include "Registration.h"

jboolean registerNatives(JNIEnv* env, HMODULE module, void (*logError)(const wchar_t* format, ...)) {
    const auto lookup = [module](const char* exportName) {
        return reinterpret_cast<void*>(GetProcAddress(module, exportName));
    };
    return registerNativeTable(env, lookup, logError) ? JNI_TRUE : JNI_FALSE;
}
