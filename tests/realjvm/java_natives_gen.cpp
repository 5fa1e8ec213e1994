// Writes the Java declarations of the registered natives, one source per class
// of the registration table, so that javac builds the classes a real JVM binds
// them to: every method "public static native" with the table's signature.
//   java_natives_gen OUTDIR [--omit SIMPLENAME] [--wrong SIMPLENAME.METHOD]
// --omit leaves one class out; --wrong gives one method an int parameter more
// than the table says.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "Registration.h"

namespace {

// One Java type from a JNI signature, starting at pos (advanced past it).
std::string javaType(const std::string& sig, size_t& pos, std::set<std::string>& nested) {
    const char c = sig[pos++];
    switch (c) {
    case 'Z': return "boolean";
    case 'B': return "byte";
    case 'C': return "char";
    case 'S': return "short";
    case 'I': return "int";
    case 'J': return "long";
    case 'F': return "float";
    case 'D': return "double";
    case 'V': return "void";
    case '[': return javaType(sig, pos, nested) + "[]";
    case 'L': {
        const size_t end = sig.find(';', pos);
        std::string name = sig.substr(pos, end - pos);
        pos = end + 1;
        if (name.find('$') != std::string::npos) nested.insert(name);
        for (char& ch : name)
            if (ch == '/' || ch == '$') ch = '.';
        return name;
    }
    default: std::cerr << "bad signature " << sig << "\n"; std::exit(2);
    }
}

std::string simpleName(const std::string& slashName) { return slashName.substr(slashName.rfind('/') + 1); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::filesystem::path out = argv[1];
    std::string omit;
    std::string wrong;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--omit") omit = argv[i + 1];
        if (option == "--wrong") wrong = argv[i + 1];
    }
    for (const NativeClass& nativeClass : nativeClasses()) {
        const std::string name = nativeClass.name;
        const std::string simple = simpleName(name);
        if (simple == omit) continue;
        const std::string package = name.substr(0, name.rfind('/'));
        std::string dotted = package;
        for (char& ch : dotted)
            if (ch == '/') ch = '.';
        std::set<std::string> nested;
        std::string body;
        for (const NativeMethod& method : nativeClass.methods) {
            const std::string sig = method.signature;
            size_t pos = 1;
            std::string parameters;
            int index = 0;
            while (sig[pos] != ')') {
                if (index > 0) parameters += ", ";
                parameters += javaType(sig, pos, nested) + " p" + std::to_string(index++);
            }
            if (wrong == simple + "." + method.name) parameters += std::string(index > 0 ? ", " : "") + "int extra";
            ++pos;
            const std::string result = javaType(sig, pos, nested);
            body += "    public static native " + result + " " + method.name + "(" + parameters + ");\n";
        }
        for (const std::string& inner : nested) {
            if (inner.rfind(name + "$", 0) != 0) continue;
            body += "    public static final class " + inner.substr(name.size() + 1) + " {}\n";
        }
        std::filesystem::create_directories(out / package);
        std::ofstream file(out / package / (simple + ".java"));
        file << "package " << dotted << ";\n\npublic final class " << simple << " {\n    private " << simple
             << "() {}\n\n" << body << "}\n";
    }
    return 0;
}
