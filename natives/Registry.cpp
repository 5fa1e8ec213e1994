// Natives of com/corvolane/runtime/installer/platform/win32/Registry: keys and
// values of the Windows registry for the Java side. A key is named by a root
// code (1 HKEY_CLASSES_ROOT ... 5 HKEY_CURRENT_CONFIG) and a path below it; the
// trailing view argument (0, KEY_WOW64_64KEY or KEY_WOW64_32KEY) goes into every
// access mask unchanged. Failures come back as false, null or nothing.
#include <windows.h>

#include <jni.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "JniHelpers.h"
#include "LateBound.h"
#include "base/Reboot.h"
#include "RegistryData.h"

namespace {

constexpr REGSAM kReadAccess = KEY_READ;                        // 0x20019
// Adds only KEY_SET_VALUE to reading. deleteValue0, the emptiness check of deleteKey0 and saveKey0
// open keys with it.
constexpr REGSAM kReadWriteAccess = KEY_READ | KEY_SET_VALUE;   // 0x2001B
// createKey always asks for this mask, so setting a value needs full access to its key even when
// the key already exists.
constexpr REGSAM kCreateAccess = KEY_ALL_ACCESS;                // 0xF003F

// Value kinds of setValue0 (not registry types).
enum ValueKind : jint { kString = 1, kInteger = 2, kMultiString = 3, kBinary = 4, kExpandString = 5 };

// Turns the Java root codes into predefined keys. Zero, negative codes and codes above 5 give
// null, and every caller stops on null before touching the registry.
HKEY rootKey(jint code) {
    switch (code) {
    case 1: return HKEY_CLASSES_ROOT;
    case 2: return HKEY_CURRENT_USER;
    case 3: return HKEY_LOCAL_MACHINE;
    case 4: return HKEY_USERS;
    case 5: return HKEY_CURRENT_CONFIG;
    default: return nullptr;
    }
}

// Opens root\path with the access mask and the view bits; an unknown root code
// or an unreadable path opens nothing.
UniqueKey openKey(jint root, const WideText& path, REGSAM access, jint view) {
    UniqueKey key;
    const HKEY parent = rootKey(root);
    if (parent == nullptr || path.failed()) return key;
    // The view bits go into the mask as given: 0 keeps the process's default view, while
    // KEY_WOW64_64KEY or KEY_WOW64_32KEY pick one. On any status other than ERROR_SUCCESS the key
    // is reset, and callers test the returned key to see whether the open failed.
    if (RegOpenKeyExW(parent, path.get(), 0, access | static_cast<REGSAM>(view), key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

// Opens root\path, creating every missing level.
UniqueKey createKey(jint root, const WideText& path, jint view) {
    UniqueKey key;
    const HKEY parent = rootKey(root);
    if (parent == nullptr || path.failed()) return key;
    // RegCreateKeyExW opens the key if it exists and creates the missing levels otherwise,
    // applying the view bits as openKey does. REG_OPTION_NON_VOLATILE keeps created keys across
    // restarts.
    if (RegCreateKeyExW(parent, path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, kCreateAccess | static_cast<REGSAM>(view),
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        key.reset();
    return key;
}

// FindClass takes array descriptors as well as class names, so "[Ljava/lang/String;" and "[B" work
// here. A null object is never an instance.
bool isInstance(JNIEnv* env, jobject object, const char* className) {
    if (object == nullptr) return false;
    const LocalRef<jclass> cls(env, env->FindClass(className));
    return cls && env->IsInstanceOf(object, cls.get());
}

// NewString takes UTF-16 units and a count, so embedded nulls are kept. wchar_t is 16 bits on
// Windows, which lets the data pass as jchar.
jstring newJavaStringOf(JNIEnv* env, const std::wstring& units) {
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

// A new object of the class through its constructor taking one argument.
template <typename Argument>
jobject newObject(JNIEnv* env, const char* className, const char* signature, Argument argument) {
    // The class is looked up again on each call. A failed FindClass, GetMethodID or NewObject
    // leaves the JVM's exception pending, and null reaches the Java caller.
    const LocalRef<jclass> cls(env, env->FindClass(className));
    if (!cls) return nullptr;
    const jmethodID constructor = env->GetMethodID(cls.get(), "<init>", signature);
    if (constructor == nullptr) return nullptr;
    return env->NewObject(cls.get(), constructor, argument);
}

// REG_SZ becomes a String, REG_EXPAND_SZ the ExpandString wrapper, REG_BINARY a byte[], REG_DWORD
// an Integer and REG_MULTI_SZ a String[]. Any other type, such as REG_QWORD or REG_NONE, gives
// null.
jobject javaValueOf(JNIEnv* env, DWORD type, const unsigned char* data, DWORD size) {
    switch (type) {
    case REG_SZ: return newJavaStringOf(env, registrydata::textOfString(data, size));
    case REG_EXPAND_SZ: {
        // A failed NewString returns before any wrapper is tried. The string only needs to live
        // until the wrapper's constructor has run.
        const LocalRef<jstring> text(env, newJavaStringOf(env, registrydata::textOfString(data, size)));
        if (!text) return nullptr;
        return newObject(env, "com/corvolane/api/windows/WinRegistry$ExpandString", "(Ljava/lang/String;)V",
                         static_cast<jobject>(text.get()));
    }
    case REG_BINARY: {
        // size is the byte count RegQueryValueExW reported, so the array holds exactly the stored
        // bytes; an empty value gives a zero-length array.
        const jbyteArray bytes = env->NewByteArray(static_cast<jsize>(size));
        if (bytes != nullptr) env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data));
        return bytes;
    }
    case REG_DWORD: return newObject(env, "java/lang/Integer", "(I)V", static_cast<jint>(registrydata::dwordOf(data, size)));
    case REG_MULTI_SZ: return newStringArray(env, registrydata::textsOfMultiString(data, size));
    default: return nullptr;
    }
}

// The registry type and data of a Java value of the given kind; false when the
// value is null, of another class than the kind expects, or does not fit.
bool registryDataOf(JNIEnv* env, jobject value, jint kind, DWORD& type, std::vector<unsigned char>& data) {
    // The kind picks the registry type, and the Java class is only checked against it. A String
    // passed with kind kInteger therefore fails and is not converted.
    switch (kind) {
    case kString:
    case kExpandString: {
        if (!isInstance(env, value, "java/lang/String")) return false;
        const WideText text = toWideString(env, static_cast<jstring>(value));
        if (text.failed()) return false;
        // kString and kExpandString store the same bytes and differ only in the type tag.
        type = kind == kString ? REG_SZ : REG_EXPAND_SZ;
        data = registrydata::stringData(text.text());
        return true;
    }
    case kInteger: {
        if (!isInstance(env, value, "java/lang/Integer")) return false;
        const LocalRef<jclass> integerClass(env, env->FindClass("java/lang/Integer"));
        if (!integerClass) return false;
        // Integer.intValue is called through JNI to unbox the value before it is encoded as a
        // DWORD.
        const jmethodID intValue = env->GetMethodID(integerClass.get(), "intValue", "()I");
        if (intValue == nullptr) return false;
        type = REG_DWORD;
        data = registrydata::dwordData(env->CallIntMethod(value, intValue));
        return true;
    }
    case kMultiString: {
        if (!isInstance(env, value, "[Ljava/lang/String;")) return false;
        const auto array = static_cast<jobjectArray>(value);
        std::vector<std::wstring> texts;
        const jsize count = env->GetArrayLength(array);
        for (jsize i = 0; i < count; ++i) {
            const LocalRef<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
            // A null element fails the whole value and is not stored as an empty string.
            if (!element) return false;
            const WideText text = toWideString(env, element.get());
            if (text.failed()) return false;
            texts.push_back(text.text());
        }
        auto encoded = registrydata::multiStringData(texts);
        // On a failed encoding, type and data are left as they were and false is returned.
        if (!encoded) return false;
        type = REG_MULTI_SZ;
        data = std::move(*encoded);
        return true;
    }
    case kBinary: {
        if (!isInstance(env, value, "[B")) return false;
        const auto array = static_cast<jbyteArray>(value);
        const jsize length = env->GetArrayLength(array);
        const ArrayElements<jbyte> bytes(env, array, ReleaseMode::Abort);
        // An empty array may yield no element pointer, and that is accepted; only a non-empty
        // array whose elements cannot be had fails.
        if (length > 0 && bytes.get() == nullptr) return false;
        type = REG_BINARY;
        data = registrydata::binaryData(bytes.get(), static_cast<size_t>(bytes.length()));
        return true;
    }
    default: return false;
    }
}

// Deletes parent\name with everything below it, deepest keys first. A key that
// does not open is left alone, and so are its ancestors (they are not empty).
void deleteTree(HKEY parent, const wchar_t* name, jint view) {
    UniqueKey key;
    // Read access is enough, because this handle only enumerates; the deletion itself goes through
    // the parent handle.
    if (RegOpenKeyExW(parent, name, 0, kReadAccess | static_cast<REGSAM>(view), key.put()) != ERROR_SUCCESS) return;
    std::vector<std::wstring> subkeys;
    // Registry key names are at most 255 characters, so 1024 units hold any subkey name.
    std::wstring buffer(1024, L'\0');
    // All names are gathered before anything is deleted, because deleting while enumerating by
    // index would shift the indices still to come.
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (RegEnumKeyExW(key.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(buffer.data(), length);
    }
    // Children go first because RegDeleteKeyW removes only keys without subkeys; walking from the
    // highest index down keeps the order stable.
    for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) deleteTree(key.get(), it->c_str(), view);
    // The key's own handle is closed before the parent deletes it.
    key.reset();

    using DeleteKeyExFn = decltype(&RegDeleteKeyExW);
    // RegDeleteKeyExW is found at run time and is the only call that takes a view. With view 0, or
    // when the lookup fails, RegDeleteKeyW deletes in the default view. Deletion results are not
    // checked, so a key that stays also keeps its parent, which still has that subkey.
    const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    const DeleteKeyExFn deleteKeyEx = advapi != nullptr ? CVL_PROC_ADDRESS(advapi, RegDeleteKeyExW) : nullptr;
    if (view != 0 && deleteKeyEx != nullptr) deleteKeyEx(parent, name, static_cast<REGSAM>(view), 0);
    else RegDeleteKeyW(parent, name);
}

// Names listed by an enumeration function until it reports the end. An entry
// whose name does not fit the buffer is left out; any other failure (the key
// was deleted meanwhile, for example) ends the list, so the walk always ends.
template <typename Enumerate>
jobjectArray enumerateNames(JNIEnv* env, Enumerate enumerate) {
    std::vector<std::wstring> names;
    std::wstring buffer(4096, L'\0');
    // The length is reset on each round because the call writes back the length of the name
    // without its terminator; a name "Run" leaves 3.
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const LSTATUS status = enumerate(index, buffer.data(), &length);
        // The normal end, ERROR_NO_MORE_ITEMS, reaches the break like any other failure.
        if (status == ERROR_SUCCESS) names.emplace_back(buffer.data(), length);
        else if (status != ERROR_MORE_DATA) break;
    }
    return newStringArray(env, names);
}

}  // namespace

extern "C" {

// "Exists" here means "opens for reading", so a key that exists but denies KEY_READ reports false.
JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_keyExists0(JNIEnv* env, jclass,
                                                                                                    jint root, jstring path,
                                                                                                    jint view) {
    return openKey(root, toWideString(env, path), kReadAccess, view) ? JNI_TRUE : JNI_FALSE;
}

// Also true when the key was already there, since RegCreateKeyExW opens an existing key.
JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_createKey0(JNIEnv* env, jclass,
                                                                                                    jint root, jstring path,
                                                                                                    jint view) {
    return createKey(root, toWideString(env, path), view) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_getValue0(JNIEnv* env, jclass,
                                                                                                 jint root, jstring path,
                                                                                                 jstring name, jint view) {
    const UniqueKey key = openKey(root, toWideString(env, path), kReadAccess, view);
    if (!key) return nullptr;
    const WideText valueName = toWideString(env, name);
    if (valueName.failed()) return nullptr;
    // The value is read in one call into kBufferBytes. A larger value makes RegQueryValueExW
    // return ERROR_MORE_DATA, and null comes back.
    std::vector<unsigned char> buffer(registrydata::kBufferBytes);
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(buffer.size());
    // On success size holds the stored byte count, which bounds the decoding in javaValueOf.
    if (RegQueryValueExW(key.get(), valueName.get(), nullptr, &type, buffer.data(), &size) != ERROR_SUCCESS) return nullptr;
    return javaValueOf(env, type, buffer.data(), size);
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_setValue0(
    JNIEnv* env, jclass, jint root, jstring path, jstring name, jobject value, jint kind, jint view) {
    // The key is created before the value is checked, so a rejected value still leaves any newly
    // created path levels behind.
    const UniqueKey key = createKey(root, toWideString(env, path), view);
    if (!key) return JNI_FALSE;
    const WideText valueName = toWideString(env, name);
    if (valueName.failed()) return JNI_FALSE;
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
    if (!registryDataOf(env, value, kind, type, data)) return JNI_FALSE;
    const LSTATUS status =
        RegSetValueExW(key.get(), valueName.get(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) {
        std::printf("no success %d\n", static_cast<int>(status));
        std::fflush(stdout);
        return JNI_FALSE;
    }
    return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_deleteValue0(JNIEnv* env, jclass,
                                                                                                 jint root, jstring path,
                                                                                                 jstring name, jint view) {
    // Deleting a value needs KEY_SET_VALUE. A missing key or value ends without a report.
    const UniqueKey key = openKey(root, toWideString(env, path), kReadWriteAccess, view);
    if (!key) return;
    const WideText valueName = toWideString(env, name);
    if (!valueName.failed()) RegDeleteValueW(key.get(), valueName.get());
}

JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_deleteKey0(JNIEnv* env, jclass,
                                                                                               jint root, jstring path,
                                                                                               jboolean onlyIfEmpty,
                                                                                               jint view) {
    const WideText keyPath = toWideString(env, path);
    // A path that names no key below the root would open the root itself and
    // empty the whole hive: nothing is deleted then.
    if (keyPath.failed() || keyPath.text().find_first_not_of(L'\\') == std::wstring::npos) return;
    const HKEY parent = rootKey(root);
    if (parent == nullptr) return;
    // With onlyIfEmpty, a key that holds subkeys or values, or whose counts cannot be read, is
    // kept. A key that does not open skips the check and goes on to deleteTree, which does nothing
    // if it cannot open the key either.
    if (onlyIfEmpty) {
        if (UniqueKey key = openKey(root, keyPath, kReadWriteAccess, view)) {
            DWORD subkeys = 0;
            DWORD values = 0;
            const LSTATUS status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                                    &values, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS || subkeys > 0 || values > 0) return;
        }
    }
    deleteTree(parent, keyPath.get(), view);
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_saveKey0(JNIEnv* env, jclass,
                                                                                                 jint root, jstring path,
                                                                                                 jstring file, jint view) {
    // RegSaveKeyW needs the backup privilege enabled in the process token, so it is enabled before
    // the key is opened. RegSaveKeyW also fails when the file already exists.
    if (!adjustOwnPrivilege(L"SeBackupPrivilege", true)) return JNI_FALSE;
    const UniqueKey key = openKey(root, toWideString(env, path), kReadWriteAccess, view);
    if (!key) return JNI_FALSE;
    const WideText fileName = toWideString(env, file);
    if (fileName.get() == nullptr) return JNI_FALSE;  // no file to write
    return RegSaveKeyW(key.get(), fileName.get(), nullptr) == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_restoreKey0(JNIEnv* env, jclass,
                                                                                                    jint root, jstring path,
                                                                                                    jstring file, jint view) {
    // RegRestoreKeyW needs both the backup and the restore privilege. The key is created so that a
    // restore into a missing path has a target, and the file's tree then replaces what lies below
    // that key.
    if (!adjustOwnPrivilege(L"SeBackupPrivilege", true) || !adjustOwnPrivilege(L"SeRestorePrivilege", true)) return JNI_FALSE;
    const UniqueKey key = createKey(root, toWideString(env, path), view);
    if (!key) return JNI_FALSE;
    const WideText fileName = toWideString(env, file);
    if (fileName.get() == nullptr) return JNI_FALSE;  // no file to load
    return RegRestoreKeyW(key.get(), fileName.get(), 0) == ERROR_SUCCESS ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobjectArray JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_enumSubKeys0(
    JNIEnv* env, jclass, jint root, jstring path, jint view) {
    const UniqueKey key = openKey(root, toWideString(env, path), kReadAccess, view);
    if (!key) return nullptr;
    // The class-name buffer is captured by reference and lives until enumerateNames returns. Its
    // length is reset on every call because RegEnumKeyExW writes back into it.
    std::wstring className(4096, L'\0');
    return enumerateNames(env, [&](DWORD index, wchar_t* name, DWORD* length) {
        DWORD classLength = static_cast<DWORD>(className.size());
        return RegEnumKeyExW(key.get(), index, name, length, nullptr, className.data(), &classLength, nullptr);
    });
}

JNIEXPORT jobjectArray JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_enumValues0(
    JNIEnv* env, jclass, jint root, jstring path, jint view) {
    const UniqueKey key = openKey(root, toWideString(env, path), kReadAccess, view);
    if (!key) return nullptr;
    return enumerateNames(env, [&](DWORD index, wchar_t* name, DWORD* length) {
        // Only names are fetched; type and data are skipped by passing null.
        return RegEnumValueW(key.get(), index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

JNIEXPORT void JNICALL Java_com_corvolane_runtime_installer_platform_win32_Registry_changeNotifyAssociations0(JNIEnv*,
                                                                                                             jclass) {
    // SHCNE_ASSOCCHANGED tells the shell that file associations changed so it refreshes icons and
    // handlers. With SHCNF_IDLIST, both item arguments must be null for this event.
    lateBound::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // extern "C"
