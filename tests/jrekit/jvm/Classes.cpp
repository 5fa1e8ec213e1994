// The classes the stand-in runtime knows: the library classes every runtime
// has, and the application's classes that the launcher and the natives bind
// to. The application's classes exist only while a script is on the class path
// (the script stands in for the application's jars); a script may drop or alter
// them.
#include <cstdio>

#include "Vm.h"

namespace jrekit {

// Prefix joined by plain concatenation to each kNatives class name, to Common and to
// ObjectPicker$Result. It ends in a slash, so the joined result is a full slash-separated internal
// class name.
const char* const kNativePackage = "com/corvolane/runtime/installer/platform/win32/";

namespace {

// One native method: a class name below the package, a method name and a JNI type descriptor.
// declareClasses turns each entry into a static native MethodInfo on that class, which a later
// lookup by name and signature can find.
struct NativeDeclaration {
    const char* cls;  // below kNativePackage
    const char* name;
    const char* signature;
};

// Every native declaration of the thirteen native classes, in registration
// order; ShellLink.create0 is declared but never registered by the launchers.
const NativeDeclaration kNatives[] = {
    {"ACLHandling", "addACE", "(Ljava/lang/String;ZZZZZILjava/lang/String;)Z"},
    {"FileVersion", "compare0", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"FolderInfo", "getSpecialFolder0", "(IZ)Ljava/lang/String;"},
    {"FolderInfo", "getPathFromRegistry0", "(Ljava/lang/String;)Ljava/lang/String;"},
    {"FolderInfo", "getWindowsDirectory0", "()Ljava/lang/String;"},
    {"FolderInfo", "getSystemDirectory0", "()Ljava/lang/String;"},
    {"FolderInfo", "getDriveType0", "(Ljava/lang/String;)I"},
    {"FolderInfo", "getShortPathName0", "(Ljava/lang/String;)Ljava/lang/String;"},
    {"FolderInfo", "getDownloadsDirectory0", "()Ljava/lang/String;"},
    {"Misc", "reboot0", "()V"},
    {"Misc", "getRunningModules0", "(Z)[Ljava/lang/String;"},
    {"Misc", "getEnvVarPairs0", "()[Ljava/lang/String;"},
    {"Misc", "broadcastSettingChange0", "()V"},
    {"Misc", "getPhysicalMemory0", "()J"},
    {"Misc", "getFreeDiskSpace0", "(Ljava/lang/String;)J"},
    {"Misc", "moveWithDelayUntilReboot0", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {"Misc", "toFront0", "()V"},
    {"Misc", "terminateProcesses0", "([IZI)I"},
    {"Misc", "getWindowTitle0", "(I)Ljava/lang/String;"},
    {"Misc", "launch0", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"ObjectPicker", "show0",
     "(ZZZZZ)[Lcom/corvolane/runtime/installer/platform/win32/ObjectPicker$Result;"},
    {"Registry", "keyExists0", "(ILjava/lang/String;I)Z"},
    {"Registry", "createKey0", "(ILjava/lang/String;I)Z"},
    {"Registry", "getValue0", "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;"},
    {"Registry", "setValue0", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z"},
    {"Registry", "deleteValue0", "(ILjava/lang/String;Ljava/lang/String;I)V"},
    {"Registry", "deleteKey0", "(ILjava/lang/String;ZI)V"},
    {"Registry", "saveKey0", "(ILjava/lang/String;Ljava/lang/String;I)Z"},
    {"Registry", "restoreKey0", "(ILjava/lang/String;Ljava/lang/String;I)Z"},
    {"Registry", "enumSubKeys0", "(ILjava/lang/String;I)[Ljava/lang/String;"},
    {"Registry", "enumValues0", "(ILjava/lang/String;I)[Ljava/lang/String;"},
    {"Registry", "changeNotifyAssociations0", "()V"},
    {"ShellLink", "createWide0",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZLjava/lang/"
     "String;I)Z"},
    {"ShellLink", "create0", "(Ljava/lang/String;[B[B[B[BZ[B)Z"},
    {"ShellLink", "changeNotify0", "([B[B)Z"},
    {"ShellLink", "initialize0", "()Z"},
    {"ShellLink", "uninitialize", "()Z"},
    {"VistaFileChooser", "initialize0", "()V"},
    {"VistaFileChooser", "displayDialog0",
     "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIZLjava/lang/String;[Ljava/lang/"
     "String;[Ljava/lang/String;I[Ljava/lang/String;[Z)[Ljava/lang/String;"},
    {"VistaTaskDialog", "show0",
     "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;[Ljava/lang/String;I)I"},
    {"Win32CommunicationBackend", "getInvalidHandle0", "()J"},
    {"Win32CommunicationBackend", "createListener0", "(Ljava/lang/String;)J"},
    {"Win32CommunicationBackend", "readDataBlock0", "(J)[B"},
    {"Win32CommunicationBackend", "writeDataBlock0", "(J[B)Z"},
    {"Win32CommunicationBackend", "connectClient0", "(Ljava/lang/String;)J"},
    {"Win32CommunicationBackend", "connectNamedPipe0", "(J)Z"},
    {"Win32CommunicationBackend", "disconnectNamedPipe0", "(J)V"},
    {"Win32CommunicationBackend", "closeHandle0", "(J)V"},
    {"Win32CommunicationBackend", "isProcessAlive0", "(I)Z"},
    {"Win32CommunicationBackend", "getCurrentProcessId0", "()I"},
    {"Win32Services", "installService0", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I"},
    {"Win32Services", "changeServiceConfig0",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;Ljava/lang/"
     "String;Ljava/lang/String;)I"},
    {"Win32Services", "setRestartServiceConfig0", "(Ljava/lang/String;ZI)I"},
    {"Win32Services", "stopService0", "(Ljava/lang/String;)I"},
    {"Win32Services", "startService0", "(Ljava/lang/String;)I"},
    {"Win32Services", "uninstallService0", "(Ljava/lang/String;)I"},
    {"Win32Services", "queryStatus0", "(Ljava/lang/String;)I"},
    {"Win32Services", "getStartType0", "(Ljava/lang/String;)I"},
    {"Win32Services", "getServiceBinary0", "(Ljava/lang/String;)Ljava/lang/String;"},
    {"Win32UserInfo", "isMemberOfGroup0", "(I)Z"},
    {"Win32UserInfo", "executeElevated0", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)Z"},
    {"Win32UserInfo", "getElevationType0", "()I"},
    {"Win32UserInfo", "addUser0",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)Ljava/lang/"
     "String;"},
    {"Win32UserInfo", "deleteUser0", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"Win32UserInfo", "deleteLocalGroup0", "(Ljava/lang/String;Ljava/lang/String;)I"},
    {"Win32UserInfo", "getAccountName0", "(Ljava/lang/String;Z)Ljava/lang/String;"},
    {"Win32UserInfo", "getUserProfileDirectory0", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {"Win32UserInfo", "getUserSid0", "()Ljava/lang/String;"},
    {"Win32UserInfo", "setLsaAccountRight0", "(Ljava/lang/String;Ljava/lang/String;Z)Z"},
    {"WinGuiHelper", "getHwnd0", "(Ljava/lang/reflect/Method;Ljava/lang/Object;)J"},
};
// Adding or removing an entry without also changing the count of 70 fails the build.
static_assert(sizeof kNatives / sizeof kNatives[0] == 70);

// The function-local static map is built on first use, whatever the order of static initialisation
// across files. It is keyed by slash-separated name, and std::map iteration runs in name order,
// which allClasses and the Class-object loops inherit. The map owns each ClassInfo, and map nodes
// do not move, so the raw pointers handed out stay valid.
std::map<std::string, std::unique_ptr<ClassInfo>>& table() {
    static std::map<std::string, std::unique_ptr<ClassInfo>> classes;
    return classes;
}

// If the name is already declared, the existing entry comes back with its super name, application
// flag and kind as first set. That is why the kNatives loop can call this once per entry and still
// create each class once, e.g. Misc once for its eleven entries. It takes no lock itself.
ClassInfo* declare(const std::string& name, const std::string& superName, bool application,
                   Kind instanceKind = Kind::Plain) {
    // operator[] inserts a null unique_ptr for an unseen name; the null test below tells a new
    // slot from an existing one.
    auto& slot = table()[name];
    if (!slot) {
        slot = std::make_unique<ClassInfo>();
        slot->name = name;
        slot->superName = superName;
        slot->application = application;
        slot->instanceKind = instanceKind;
    }
    return slot.get();
}

// Always appends, even when the class already has a method with this name and signature;
// findMethod would then return the earlier one. The default empty Builtin is what the application
// methods and natives below are declared with.
MethodInfo* method(ClassInfo* cls, const std::string& name, const std::string& signature, bool isStatic,
                   bool isNative = false, Builtin builtin = {}) {
    auto m = std::make_unique<MethodInfo>();
    m->cls = cls;
    m->name = name;
    m->signature = signature;
    m->isStatic = isStatic;
    m->isNative = isNative;
    m->builtin = std::move(builtin);
    // The signature is parsed once here into params and result. A malformed declared signature
    // ends the process through die instead of leaving a method with unknown parameter types.
    if (!parseSignature(signature, m->params, m->result)) die("bad declared signature " + signature);
    cls->methods.push_back(std::move(m));
    return cls->methods.back().get();
}

// Records only the name, type descriptor and static flag. Unlike method, the signature is not
// checked, and no storage for a value is made here.
void field(ClassInfo* cls, const std::string& name, const std::string& signature, bool isStatic) {
    auto f = std::make_unique<FieldInfo>();
    f->cls = cls;
    f->name = name;
    f->signature = signature;
    f->isStatic = isStatic;
    cls->fields.push_back(std::move(f));
}

// Object results of the builtins travel in the jvalue's l member; this wraps a new String object
// that way.
jvalue stringResult(const std::u16string& text) {
    jvalue v{};
    v.l = reinterpret_cast<jobject>(newString(text));
    return v;
}

// A constructor that keeps its arguments in the object (the stand-in's objects
// have no fields of their own; the trace shows the arguments).
jvalue keepArguments(Thread&, Obj* self, const std::vector<jvalue>& args) {
    // A call with no object ends the run. All arguments are copied in order, so
    // ObjectPicker$Result keeps all five of its strings.
    if (!self) die("constructor called without an object");
    self->ctorValues = args;
    return jvalue{};
}

}  // namespace

// Must run before any lookup; createJavaVM calls it once per process. It declares the core
// classes, the throwable hierarchy, a test peer class, and the application classes with their
// natives. Then it gives each class declared so far a Class object. Array classes made later by
// findClass get theirs there instead.
void declareClasses() {
    // This single builtin is shared by Object, String, Integer, reflect.Method and each Throwable
    // class, so all of them print through stringForm.
    auto toString = [](Thread&, Obj* self, const std::vector<jvalue>&) { return stringResult(stringForm(self)); };
    const std::string toStringSig = "()Ljava/lang/String;";

    ClassInfo* object = declare("java/lang/Object", "", false);
    // Object's no-argument constructor does nothing. A class without its own <init>()V reaches
    // this one through the superclass walk in findMethod.
    method(object, "<init>", "()V", false, false, [](Thread&, Obj*, const std::vector<jvalue>&) { return jvalue{}; });
    method(object, "toString", toStringSig, false, false, toString);
    method(object, "hashCode", "()I", false, false, [](Thread&, Obj* self, const std::vector<jvalue>&) {
        jvalue v{};
        // The identity hash is the object's address shifted right by 4, which drops the low bits
        // that allocation alignment keeps mostly equal; e.g. address 0x1230 gives 0x123. The cast
        // to jint drops the high bits of a 64-bit address.
        v.i = static_cast<jint>(reinterpret_cast<uintptr_t>(self) >> 4);
        return v;
    });
    method(declare("java/lang/String", "java/lang/Object", false, Kind::String), "toString", toStringSig, false, false,
           toString);
    method(declare("java/lang/Class", "java/lang/Object", false, Kind::Class), "getName", toStringSig, false, false,
           [](Thread&, Obj* self, const std::vector<jvalue>&) {
               // Turns the internal name into the dotted form and widens the ASCII to UTF-16, e.g.
               // java/lang/String becomes java.lang.String.
               return stringResult(json::widenAscii(dottedName(self->classValue->name)));
           });
    declare("java/lang/Number", "java/lang/Object", false);
    ClassInfo* integer = declare("java/lang/Integer", "java/lang/Number", false, Kind::Integer);
    method(integer, "<init>", "(I)V", false, false, [](Thread&, Obj* self, const std::vector<jvalue>& args) {
        // The value lives in the object's number field; intValue reads it back. valueOf makes a
        // fresh object through newInteger on every call.
        self->number = args[0].i;
        return jvalue{};
    });
    method(integer, "intValue", "()I", false, false, [](Thread&, Obj* self, const std::vector<jvalue>&) {
        jvalue v{};
        v.i = static_cast<jint>(self->number);
        return v;
    });
    method(integer, "valueOf", "(I)Ljava/lang/Integer;", true, false,
           [](Thread&, Obj*, const std::vector<jvalue>& args) {
               jvalue v{};
               v.l = reinterpret_cast<jobject>(newInteger(args[0].i));
               return v;
           });
    method(integer, "toString", toStringSig, false, false, toString);
    ClassInfo* reflected = declare("java/lang/reflect/Method", "java/lang/Object", false, Kind::Method);
    method(reflected, "toString", toStringSig, false, false, toString);
    method(reflected, "getName", toStringSig, false, false, [](Thread&, Obj* self, const std::vector<jvalue>&) {
        // The name comes from the MethodInfo that the reflected object points at.
        return stringResult(json::widenAscii(self->method->name));
    });

    ClassInfo* throwable = declare("java/lang/Throwable", "java/lang/Object", false, Kind::Throwable);
    method(throwable, "toString", toStringSig, false, false, toString);
    method(throwable, "getMessage", toStringSig, false, false, [](Thread&, Obj* self, const std::vector<jvalue>&) {
        // The constructors below build text as the dotted class name, optionally followed by ": "
        // and the message. This returns everything after the first ": ", or null when there is
        // none. E.g. "java.lang.IllegalStateException: bad" gives "bad", and text from the
        // no-argument constructor gives null.
        const size_t colon = self->text.find(u": ");
        jvalue v{};
        if (colon != std::u16string::npos) v = stringResult(self->text.substr(colon + 2));
        return v;
    });
    // Each pair is a class and its superclass. The superclass is stored by name only and resolved
    // when a walk reaches it, so the order of the pairs does not change the hierarchy.
    const char* const throwables[][2] = {
        {"java/lang/Exception", "java/lang/Throwable"},
        {"java/lang/RuntimeException", "java/lang/Exception"},
        {"java/lang/IllegalArgumentException", "java/lang/RuntimeException"},
        {"java/lang/IllegalStateException", "java/lang/RuntimeException"},
        {"java/lang/NullPointerException", "java/lang/RuntimeException"},
        {"java/lang/ArrayStoreException", "java/lang/RuntimeException"},
        {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException"},
        {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException"},
        {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
        {"java/lang/StringIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
        {"java/lang/Error", "java/lang/Throwable"},
        {"java/lang/LinkageError", "java/lang/Error"},
        {"java/lang/NoClassDefFoundError", "java/lang/LinkageError"},
        {"java/lang/ExceptionInInitializerError", "java/lang/LinkageError"},
        {"java/lang/UnsatisfiedLinkError", "java/lang/LinkageError"},
        {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError"},
        {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError"},
        {"java/lang/NoSuchFieldError", "java/lang/IncompatibleClassChangeError"},
        {"java/lang/VirtualMachineError", "java/lang/Error"},
        {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError"},
    };
    // Each listed class gets both constructors of its own. Throwable itself is given none, so a
    // lookup of <init>()V on it walks up to Object's.
    for (const auto& [name, super] : throwables) {
        ClassInfo* cls = declare(name, super, false, Kind::Throwable);
        method(cls, "<init>", "()V", false, false, [](Thread&, Obj* self, const std::vector<jvalue>&) {
            // self->cls is the class actually instantiated, so the text names that class.
            self->text = json::widenAscii(dottedName(self->cls->name));
            return jvalue{};
        });
        method(cls, "<init>", "(Ljava/lang/String;)V", false, false,
               [](Thread&, Obj* self, const std::vector<jvalue>& args) {
                   self->text = json::widenAscii(dottedName(self->cls->name));
                   // A null message leaves the bare class name, for which getMessage returns null.
                   if (args[0].l) self->text += u": " + reinterpret_cast<Obj*>(args[0].l)->text;
                   return jvalue{};
               });
    }

    // A test's own class: an object carrying a long (a window handle) and the
    // method that returns it, for natives that call a reflected method.
    ClassInfo* peer = declare("jrekit/Peer", "java/lang/Object", false, Kind::Peer);
    // Returns the long kept in number, i.e. the handle the test placed in the Peer.
    method(peer, "hwnd", "()J", false, false, [](Thread&, Obj* self, const std::vector<jvalue>&) {
        jvalue v{};
        v.j = self->number;
        return v;
    });

    // The application's classes.
    ClassInfo* launcherI = declare("com/corvolane/runtime/launcher/WinLauncher", "java/lang/Object", true);
    method(launcherI, "main", "([Ljava/lang/String;)V", true);
    ClassInfo* launcherV = declare("com/velto/runtime/WinLauncher", "java/lang/Object", true);
    method(launcherV, "main", "([Ljava/lang/String;)V", true);
    method(launcherV, "initAwtSplashConfig",
           "(ZZLjava/lang/String;IILjava/lang/String;IILjava/lang/String;IILjava/lang/String;II)V", true);
    method(declare(std::string(kNativePackage) + "Common", "java/lang/Object", true), "initFromLauncher", "(Z)V",
           true);
    // The only field declared in this file: a static String.
    field(declare("com/velto/runtime/util/WinDel", "java/lang/Object", true), "externalExecutable",
          "Ljava/lang/String;", true);
    method(declare("com/corvolane/runtime/launcher/FirstRun", "java/lang/Object", true), "firstRun", "()Z", true);
    method(declare("com/velto/Controller", "java/lang/Object", true), "startupPerformed", "(Ljava/lang/String;)V",
           true);
    // ExpandString and ObjectPicker$Result are application classes whose constructors only record
    // their arguments, so an object built by a native carries what it was given.
    ClassInfo* expand = declare("com/corvolane/api/windows/WinRegistry$ExpandString", "java/lang/Object", true);
    method(expand, "<init>", "(Ljava/lang/String;)V", false, false, keepArguments);
    ClassInfo* result = declare(std::string(kNativePackage) + "ObjectPicker$Result", "java/lang/Object", true);
    method(result, "<init>",
           "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", false,
           false, keepArguments);
    // Each native is declared static and native with no builtin. The first entry of a class
    // creates that class through declare, and later entries add to it in kNatives order.
    for (const NativeDeclaration& n : kNatives)
        method(declare(std::string(kNativePackage) + n.cls, "java/lang/Object", true), n.name, n.signature, true,
               true);
    for (auto& [name, cls] : table()) {
        // Each Class object is allocated here and linked both ways: the ClassInfo points at its
        // object, and classValue points back at the ClassInfo.
        Obj* obj = new Obj;
        obj->kind = Kind::Class;
        obj->classValue = cls.get();
        cls->classObject = obj;
    }
    // The class of every Class object is java/lang/Class, including the Class object of
    // java/lang/Class itself.
    for (auto& [name, cls] : table()) cls->classObject->cls = table()["java/lang/Class"].get();
}

// A locked wrapper over method for use after startup; the method gets the default empty Builtin.
MethodInfo* declareMethod(ClassInfo* cls, const std::string& name, const std::string& signature, bool isStatic,
                          bool isNative) {
    std::lock_guard lock(vm().mutex);
    return method(cls, name, signature, isStatic, isNative);
}

// A snapshot taken under the lock, in name order. Unlike findClass, it includes classes that are
// not present and application classes while no script is loaded.
std::vector<ClassInfo*> allClasses() {
    std::lock_guard lock(vm().mutex);
    std::vector<ClassInfo*> out;
    for (auto& [name, cls] : table()) out.push_back(cls.get());
    return out;
}

// A raw lookup that returns null for an unknown name. It skips findClass's visibility rules and
// does not create array classes; superclassOf uses it, so hierarchy walks pass through hidden
// classes.
ClassInfo* declaredClass(const std::string& name) {
    std::lock_guard lock(vm().mutex);
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

namespace {
// Accepts a single primitive letter, a nested array, or an L...; form whose class findClass can
// see. E.g. "I", "[J" and "Ljava/lang/String;" pass, while "V" and an L-form naming an unknown
// class fail.
bool validElementDescriptor(const std::string& d) {
    if (d.empty()) return false;
    if (d.size() == 1) return std::string("ZBCSIJFD").find(d[0]) != std::string::npos;
    if (d[0] == '[') return validElementDescriptor(d.substr(1));
    if (d[0] == 'L' && d.back() == ';') return findClass(d.substr(1, d.size() - 2)) != nullptr;
    return false;
}
}  // namespace

// A declared class is returned only while present and, if it is an application class, only while
// scripts are loaded; otherwise the result is null. Any other name is tried as an array class: a
// valid one is declared on first request with Object as its superclass and a Class object of its
// own, and later requests find it in the table.
ClassInfo* findClass(const std::string& name) {
    std::lock_guard lock(vm().mutex);
    auto it = table().find(name);
    if (it != table().end()) {
        ClassInfo* cls = it->second.get();
        if (!cls->present || (cls->application && !scriptsPresent())) return nullptr;
        return cls;
    }
    if (name.size() < 2 || name[0] != '[' || !validElementDescriptor(name.substr(1))) return nullptr;
    // Only a one-letter element gives a two-character name: "[I" becomes a PrimitiveArray class,
    // while "[[I" and "[Ljava/lang/String;" become ObjectArray classes.
    ClassInfo* cls = declare(name, "java/lang/Object", false, name.size() == 2 ? Kind::PrimitiveArray : Kind::ObjectArray);
    Obj* obj = new Obj;
    obj->kind = Kind::Class;
    obj->classValue = cls;
    obj->cls = table()["java/lang/Class"].get();
    cls->classObject = obj;
    return cls;
}

ClassInfo* superclassOf(ClassInfo* cls) {
    // java/lang/Object has an empty super name, which ends every walk, and a null class gives
    // null.
    if (!cls || cls->superName.empty()) return nullptr;
    return declaredClass(cls->superName);
}

// A class counts as its own subclass, and a null cls gives false. E.g.
// ArrayIndexOutOfBoundsException reaches RuntimeException through IndexOutOfBoundsException.
bool isSubclass(ClassInfo* cls, ClassInfo* of) {
    for (ClassInfo* c = cls; c; c = superclassOf(c))
        if (c == of) return true;
    return false;
}

// Returns the first exact name-and-signature match, looking in the class itself before its
// superclasses. It does not look at isStatic, so a static method can match too.
MethodInfo* findMethod(ClassInfo* cls, const std::string& name, const std::string& signature) {
    for (ClassInfo* c = cls; c; c = superclassOf(c))
        for (auto& m : c->methods)
            if (m->name == name && m->signature == signature) return m.get();
    return nullptr;
}

// The same walk as findMethod, over fields.
FieldInfo* findField(ClassInfo* cls, const std::string& name, const std::string& signature) {
    for (ClassInfo* c = cls; c; c = superclassOf(c))
        for (auto& f : c->fields)
            if (f->name == name && f->signature == signature) return f.get();
    return nullptr;
}

// Checks that an opaque ID is one of the MethodInfo objects in the table, by a linear scan over
// the methods of every class. Any other pointer gives false without being dereferenced.
bool validMethod(const void* id) {
    if (!id) return false;
    std::lock_guard lock(vm().mutex);
    for (auto& [name, cls] : table())
        for (auto& m : cls->methods)
            if (m.get() == id) return true;
    return false;
}

// Same check as validMethod, over the fields of every class.
bool validField(const void* id) {
    if (!id) return false;
    std::lock_guard lock(vm().mutex);
    for (auto& [name, cls] : table())
        for (auto& f : cls->fields)
            if (f.get() == id) return true;
    return false;
}

namespace {
// Moves pos past one field type descriptor. A primitive letter, '[' followed by a type, or 'L' up
// to the next ';' is accepted; 'V' is not, since parseSignature takes it only as the whole result.
// E.g. "[Ljava/lang/String;I" from 0 leaves pos at 19.
bool typeDescriptor(const std::string& s, size_t& pos) {
    if (pos >= s.size()) return false;
    const char c = s[pos];
    if (std::string("ZBCSIJFD").find(c) != std::string::npos) {
        ++pos;
        return true;
    }
    if (c == '[') {
        ++pos;
        return typeDescriptor(s, pos);
    }
    if (c == 'L') {
        const size_t semi = s.find(';', pos);
        // Rejects "L;" with an empty class name; the characters of a non-empty name are not
        // checked.
        if (semi == std::string::npos || semi == pos + 1) return false;
        pos = semi + 1;
        return true;
    }
    return false;
}
}  // namespace

// Splits "(params)result" into one descriptor per parameter plus the result, e.g.
// "(IZ)Ljava/lang/String;" gives "I", "Z" and "Ljava/lang/String;". Any malformed part or trailing
// character returns false, leaving result unchanged; params is cleared first.
bool parseSignature(const std::string& signature, std::vector<std::string>& params, std::string& result) {
    params.clear();
    if (signature.empty() || signature[0] != '(') return false;
    size_t pos = 1;
    while (pos < signature.size() && signature[pos] != ')') {
        const size_t start = pos;
        if (!typeDescriptor(signature, pos)) return false;
        params.push_back(signature.substr(start, pos - start));
    }
    // Reaching the end without ')' means the parameter list was never closed.
    if (pos >= signature.size()) return false;
    ++pos;
    // 'V' is valid only as the entire result: "()V" passes, "(V)V" fails in the parameter loop,
    // and "()VV" fails here and in the end check below.
    if (pos < signature.size() && signature[pos] == 'V' && pos + 1 == signature.size()) {
        result = "V";
        return true;
    }
    const size_t start = pos;
    // An empty result, as in "()", fails because typeDescriptor returns false at the end of the
    // string.
    if (!typeDescriptor(signature, pos) || pos != signature.size()) return false;
    result = signature.substr(start);
    return true;
}

std::string dottedName(const std::string& slashName) {
    std::string out = slashName;
    // Only slashes change, so "a/b/C$D" becomes "a.b.C$D".
    for (char& c : out)
        if (c == '/') c = '.';
    return out;
}

}  // namespace jrekit
