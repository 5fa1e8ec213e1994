/*
 * Checks the table of native methods and its registration with a JVM through a fake JNI
 * environment. The table lists classes under one package, each with method names and signatures.
 * registerNativeTable looks each class up in the JVM, resolves each method's export through a
 * lookup function, and registers the class's methods in one call. It stops at the first failure
 * with one logged error. FakeModule supplies the lookup and records the names asked for; FakeJni
 * records class lookups, registrations, local references and faults, which TearDown inspects after
 * every fixture test.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "FakeJni.h"
#include "base/Log.h"
#include "Registration.h"
#include "TestLog.h"

namespace {

const std::string kPackage = "com/corvolane/runtime/installer/platform/win32/";

// A module that exports the given names; each export has its own address.
class FakeModule {
public:
    // Each name gets the next slot of slots_, so addresses stay distinct for up to 100 names. The
    // right-hand side is evaluated first, so the index is taken before the map grows.
    explicit FakeModule(const std::vector<std::string>& names) {
        for (const std::string& name : names) exports_[name] = &slots_[exports_.size()];
    }
    // After a name is removed, address returns null for it, and so does the lookup.
    void remove(const std::string& name) { exports_.erase(name); }
    void* address(const std::string& name) const {
        const auto it = exports_.find(name);
        return it == exports_.end() ? nullptr : it->second;
    }
    // The lambda captures this, so the module must outlive it. Every name asked for is appended to
    // looked, in order.
    NativeExportLookup lookup() {
        return [this](const char* name) {
            looked.push_back(name);
            return address(name);
        };
    }
    std::vector<std::string> looked;

private:
    char slots_[100] = {};
    std::map<std::string, void*> exports_;
};

class NativeRegistrationTest : public ::testing::Test {
protected:
    // The fake JVM knows every class in the table, so a test that needs a missing class erases it.
    void SetUp() override {
        clearCapturedLog();
        for (const NativeClass& c : nativeClasses()) fake.classes.insert(c.name);
    }
    // The faults message is streamed only when the expectation fails, so front is never reached on
    // an empty list.
    void TearDown() override {
        EXPECT_TRUE(fake.liveLocalRefs.empty()) << "class references left behind";
        EXPECT_FALSE(fake.exceptionPending) << "the JVM's exception was left pending";
        EXPECT_TRUE(fake.faults.empty()) << fake.faults.front();
    }
    // Lists every registration the fake recorded, in call order, with the package prefix stripped
    // so the result compares with kClassOrder.
    std::vector<std::string> registeredClasses() const {
        std::vector<std::string> names;
        for (const auto& r : fake.registrations) names.push_back(r.className.substr(kPackage.size()));
        return names;
    }

    FakeJni fake;
    FakeModule module{allNativeExportNames()};
};

// The order in which registration proceeds, which is also the table order.
const std::vector<std::string> kClassOrder = {
    "ACLHandling", "FileVersion",     "FolderInfo",                "Misc",          "ObjectPicker",
    "Registry",    "ShellLink",       "VistaFileChooser",          "VistaTaskDialog", "Win32CommunicationBackend",
    "Win32Services", "Win32UserInfo", "WinGuiHelper"};

// There is one more export name than there are method records. The extra one, ShellLink_create0,
// comes last in the list.
TEST(NativeTableTest, ThirteenClassesSixtyNineRecordsSeventyDistinctExports) {
    std::vector<std::string> classes;
    size_t records = 0;
    for (const NativeClass& c : nativeClasses()) {
        classes.push_back(std::string(c.name).substr(kPackage.size()));
        EXPECT_EQ(std::string(c.name).substr(0, kPackage.size()), kPackage);
        records += c.methods.size();
        for (const NativeMethod& m : c.methods) {
            // Every format the registration logs is built from these names.
            EXPECT_EQ(std::string(m.name).find('%'), std::string::npos);
            // A signature has at most one closing parenthesis; find and rfind agree both when
            // there is one and when there is none.
            EXPECT_EQ(std::string(m.signature).find(')'), std::string(m.signature).rfind(')')) << m.name;
        }
    }
    EXPECT_EQ(classes, kClassOrder);
    EXPECT_EQ(records, 69u);

    // The export names are distinct and grouped by class, with Registry_getValue0 at index 23.
    const std::vector<std::string> names = allNativeExportNames();
    EXPECT_EQ(names.size(), 70u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 70u);
    EXPECT_EQ(names.front(), "Java_com_corvolane_runtime_installer_platform_win32_ACLHandling_addACE");
    EXPECT_EQ(names[23], "Java_com_corvolane_runtime_installer_platform_win32_Registry_getValue0");
    EXPECT_EQ(names.back(), "Java_com_corvolane_runtime_installer_platform_win32_ShellLink_create0");
}

// A full module registers all classes with no log output, and each method gets the address of the
// export its name maps to.
TEST_F(NativeRegistrationTest, RegistersEveryClassInOrderWithThePointersOfItsExports) {
    EXPECT_TRUE(registerNativeTable(fake.env(), module.lookup(), logError));
    EXPECT_TRUE(capturedLog().empty());
    EXPECT_EQ(registeredClasses(), kClassOrder);

    size_t index = 0;
    for (const auto& r : fake.registrations) {
        const NativeClass& c = nativeClasses()[index++];
        ASSERT_EQ(r.names.size(), c.methods.size());
        for (size_t i = 0; i < r.names.size(); ++i) {
            EXPECT_EQ(r.names[i], c.methods[i].name);
            EXPECT_EQ(r.signatures[i], c.methods[i].signature);
            EXPECT_EQ(r.functions[i], module.address(nativeExportName(c.name, c.methods[i].name))) << r.names[i];
        }
    }
    // Registry is the sixth class, at index 5, and its third method is checked against its literal
    // signature.
    const auto& registry = fake.registrations[5];
    EXPECT_EQ(registry.names[2], "getValue0");
    EXPECT_EQ(registry.signatures[2], "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;");
}

// Without create0 in the module, registration still succeeds. ShellLink, at index 6, registers
// only its four other methods.
TEST_F(NativeRegistrationTest, ShellLinkCreate0IsNeitherRegisteredNorNeeded) {
    module.remove("Java_com_corvolane_runtime_installer_platform_win32_ShellLink_create0");
    EXPECT_TRUE(registerNativeTable(fake.env(), module.lookup(), logError));
    EXPECT_EQ(registeredClasses(), kClassOrder);
    EXPECT_EQ(fake.registrations[6].names, (std::vector<std::string>{"createWide0", "changeNotify0", "initialize0", "uninitialize"}));
}

TEST_F(NativeRegistrationTest, AMissingExportStopsBeforeItsClassIsRegistered) {
    // Export removed from the module, and the number of classes before its own.
    const std::pair<std::string, size_t> cases[] = {
        {"ACLHandling_addACE", 0},
        {"Registry_getValue0", 5},
        {"Registry_changeNotifyAssociations0", 5},
        {"WinGuiHelper_getHwnd0", 12},
    };
    // A fresh fake JVM and module are made for each case, so lookup and registration counts start
    // at zero.
    for (const auto& [method, before] : cases) {
        SCOPED_TRACE(method);
        FakeJni jni;
        for (const NativeClass& c : nativeClasses()) jni.classes.insert(c.name);
        FakeModule incomplete(allNativeExportNames());
        const std::string missing = "Java_com_corvolane_runtime_installer_platform_win32_" + method;
        incomplete.remove(missing);
        clearCapturedLog();

        EXPECT_FALSE(registerNativeTable(jni.env(), incomplete.lookup(), logError));
        EXPECT_EQ(capturedLog(), std::vector<std::wstring>{L"ERROR: did not find " + std::wstring(missing.begin(), missing.end())});
        ASSERT_EQ(jni.registrations.size(), before);
        // The classes after it are not even looked up.
        EXPECT_EQ(jni.classLookups.size(), before + 1);
        // The missing export is the last name asked for, so resolution stops at it.
        EXPECT_EQ(incomplete.looked.back(), missing);
        EXPECT_TRUE(jni.liveLocalRefs.empty());
    }
}

// Registry is the sixth class, so the five classes before it stay registered, and the failure is
// logged with the class's full name.
TEST_F(NativeRegistrationTest, AClassTheJvmLacksStopsTheRegistration) {
    fake.classes.erase(kPackage + "Registry");
    EXPECT_FALSE(registerNativeTable(fake.env(), module.lookup(), logError));
    EXPECT_EQ(capturedLog(), std::vector<std::wstring>{
                                 L"ERROR: could not load class com/corvolane/runtime/installer/platform/win32/Registry"});
    EXPECT_EQ(registeredClasses(), std::vector<std::string>(kClassOrder.begin(), kClassOrder.begin() + 5));
}

// Misc, the fourth class, is rejected with -1. The fake still records the attempt, so four
// registrations appear and none after, and the JVM's code ends the log line.
TEST_F(NativeRegistrationTest, ARejectedRegistrationLogsTheJvmsCode) {
    fake.registerResults[kPackage + "Misc"] = -1;
    EXPECT_FALSE(registerNativeTable(fake.env(), module.lookup(), logError));
    EXPECT_EQ(capturedLog(),
              std::vector<std::wstring>{L"ERROR: register com/corvolane/runtime/installer/platform/win32/Misc failed -1"});
    EXPECT_EQ(registeredClasses(), std::vector<std::string>(kClassOrder.begin(), kClassOrder.begin() + 4));
}

}  // namespace
