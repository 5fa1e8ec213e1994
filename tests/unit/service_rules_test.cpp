/*
 * Checks three service helpers against worked cases. The first turns a comma list of dependencies
 * into a multi-string limited to kDependencyBufferUnits units. The second maps the local system
 * account names to "LocalSystem". The third builds the failure-actions record for setting or
 * clearing a restart. Each helper is called on its own with plain inputs, so the tests need no
 * shared state and no order between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "ServiceRules.h"

namespace {

using namespace std::string_literals;

struct DependencyCase {
    const char* what;
    const wchar_t* list;
    std::wstring expected;  // every NUL of the multi-string included
};

TEST(DependencyMultiString, KeepsNonEmptyItemsUntrimmedAndEndsWithTwoNuls) {
    // Null and empty lists both give just the two closing NULs. Empty items from doubled, leading
    // or trailing commas are dropped, while spaces and a leading + stay in the item.
    const DependencyCase cases[] = {
        {"null list", nullptr, L"\0\0"s},
        {"empty list", L"", L"\0\0"s},
        {"one item", L"Tcpip", L"Tcpip\0\0"s},
        {"two items", L"Tcpip,Dnscache", L"Tcpip\0Dnscache\0\0"s},
        {"double comma and trailing comma", L"Tcpip,,Dnscache,", L"Tcpip\0Dnscache\0\0"s},
        {"leading comma", L",Tcpip", L"Tcpip\0\0"s},
        {"only commas", L",,,", L"\0\0"s},
        {"spaces stay", L" Tcpip , Dnscache", L" Tcpip \0 Dnscache\0\0"s},
        {"group name prefix kept", L"+NetworkProvider,LanmanWorkstation", L"+NetworkProvider\0LanmanWorkstation\0\0"s},
    };
    for (const DependencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::wstring> text = dependencyMultiString(c.list);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
    }
}

TEST(DependencyMultiString, FillsTheBufferExactlyButNeverBeyondIt) {
    // One item of n units takes n + 2 units with its NUL and the final NUL.
    const std::wstring fitting(kDependencyBufferUnits - 2, L'a');
    const std::optional<std::wstring> exact = dependencyMultiString(fitting.c_str());
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), kDependencyBufferUnits);

    const std::wstring oneTooMany(kDependencyBufferUnits - 1, L'a');
    EXPECT_FALSE(dependencyMultiString(oneTooMany.c_str()).has_value());

    // Many short items: the terminators count too.
    std::wstring items;
    // With n = kDependencyBufferUnits, the n/2 items of "x," take two units each, and the closing
    // NUL makes n + 1 units in all. Dropping the last item leaves n - 1 units.
    for (size_t i = 0; i < kDependencyBufferUnits / 2; ++i) items += L"x,";
    EXPECT_FALSE(dependencyMultiString(items.c_str()).has_value()) << "4096 items need 8193 units";
    items.resize(items.size() - 2);
    const std::optional<std::wstring> full = dependencyMultiString(items.c_str());
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), kDependencyBufferUnits - 1);
}

TEST(ServiceAccountName, MapsOnlyTheExactLocalSystemNames) {
    const struct {
        const wchar_t* account;
        const wchar_t* expected;
    } cases[] = {
        {L"NT AUTHORITY\\System", L"LocalSystem"},
        {L"NT AUTHORITY\\LocalSystem", L"LocalSystem"},
        {L"NT AUTHORITY\\localsystem", L"NT AUTHORITY\\localsystem"},
        {L"nt authority\\System", L"nt authority\\System"},
        {L"NT AUTHORITY\\System ", L"NT AUTHORITY\\System "},
        {L"NT AUTHORITY\\LocalService", L"NT AUTHORITY\\LocalService"},
        {L".\\builder", L".\\builder"},
        {L"LocalSystem", L"LocalSystem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.account)));
        // Only the two exact spellings map, with case and trailing blanks counting. Any other
        // name, "LocalSystem" itself included, comes back as given, and null stays null.
        EXPECT_EQ(std::wstring(serviceAccountName(c.account)), c.expected);
    }
    EXPECT_EQ(serviceAccountName(nullptr), nullptr);
}

}  // namespace

// With restart clear the service's existing restart actions must go: the
// record has no action in force, yet its array is there to be handed over
// (a null array makes the manager ignore the count and keep the old ones).
TEST(RestartFailureActions, RestartGivesOneActionAndClearingGivesNoneWithAnArray) {
    // Setting a restart gives no reset period and one restart action whose delay is the given
    // 60000 milliseconds.
    const RestartFailureActions restart = restartFailureActions(true, 60000);
    EXPECT_EQ(restart.resetPeriod, 0u);
    EXPECT_EQ(restart.count, 1u);
    EXPECT_EQ(restart.slots[0].type, kServiceActionRestart);
    EXPECT_EQ(restart.slots[0].delayMilliseconds, 60000u);

    const RestartFailureActions clear = restartFailureActions(false, 60000);
    EXPECT_EQ(clear.resetPeriod, 0u);
    EXPECT_EQ(clear.count, 0u);
    EXPECT_EQ(clear.slots[0].type, kServiceActionNone);
    EXPECT_NE(static_cast<const void*>(clear.slots), nullptr);
}
