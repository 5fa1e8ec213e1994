/*
 * Tests the JNI helpers against FakeJni, which tracks pinned characters, local references, release
 * modes, pending exceptions and faults. The fixture's TearDown fails any test that left string
 * characters or array elements pinned, or that caused a fault in the fake. The helpers under test
 * copy text between Java strings and wide strings, build String arrays, pin array elements with a
 * release mode, and own local references.
 */
#include <gtest/gtest.h>

#include "FakeJni.h"
#include "JniHelpers.h"

namespace {

class JniHelpersTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(fake.pinnedStrings, 0) << "string characters not released";
        EXPECT_EQ(fake.pinnedArrays, 0) << "array elements not released";
        // gtest evaluates the streamed message only on failure, so front() is called only when
        // faults is not empty.
        EXPECT_TRUE(fake.faults.empty()) << fake.faults.front();
    }
    FakeJni fake;
    // fake is declared before env, so it is built first and env() can be taken from it in the
    // member initializer.
    JNIEnv* env = fake.env();
};

struct WideCase {
    const char* what;
    std::u16string java;
    std::wstring expected;
};

// Text is copied as UTF-16 units without conversion: the emoji arrives as its two surrogate units,
// and copying stops at the first NUL even inside the Java length.
TEST_F(JniHelpersTest, ToWideStringCopiesUpToLengthOrEmbeddedNul) {
    const WideCase cases[] = {
        {"empty", u"", L""},
        {"plain", u"C:\\Program Files", L"C:\\Program Files"},
        {"embedded NUL ends the text", std::u16string(u"ab\0cd", 5), L"ab"},
        {"leading NUL", std::u16string(u"\0x", 2), L""},
        {"non-ASCII units and a surrogate pair", u"\u00c4\u03c0\u0444\U0001F600", L"\u00c4\u03c0\u0444\xD83D\xDE00"},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.what);
        const WideText text = toWideString(env, fake.string(c.java));
        ASSERT_NE(text.get(), nullptr);
        EXPECT_FALSE(text.isNull());
        EXPECT_FALSE(text.failed());
        // The fake hands out characters without a terminating NUL; the copy has one.
        EXPECT_EQ(std::wstring(text.get()), c.expected);
        EXPECT_EQ(text.text(), c.expected);
    }
}

// get() is null in both cases; isNull and failed tell a null Java string apart from a
// GetStringChars failure.
TEST_F(JniHelpersTest, ToWideStringOfNullIsAbsentAndAFailedReadIsNoText) {
    const WideText absent = toWideString(env, nullptr);
    EXPECT_EQ(absent.get(), nullptr);
    EXPECT_TRUE(absent.isNull());
    EXPECT_FALSE(absent.failed());

    fake.failGetStringChars = true;
    const WideText failed = toWideString(env, fake.string(u"text"));
    EXPECT_EQ(failed.get(), nullptr);
    EXPECT_TRUE(failed.failed());
    EXPECT_FALSE(failed.isNull());
}

TEST_F(JniHelpersTest, NewJavaStringTakesTheUnitsBeforeTheNul) {
    // A null pointer gives no Java string. A std::wstring holding an embedded NUL still yields
    // only the units before it.
    EXPECT_EQ(newJavaString(env, static_cast<const wchar_t*>(nullptr)), nullptr);
    EXPECT_EQ(fake.object(newJavaString(env, L"")).text, u"");
    EXPECT_EQ(fake.object(newJavaString(env, L"C:\\Windows\u00e9")).text, u"C:\\Windows\u00e9");
    const wchar_t buffer[] = L"abc\0def";
    EXPECT_EQ(fake.object(newJavaString(env, buffer)).text, u"abc");
    EXPECT_EQ(fake.object(newJavaString(env, std::wstring(buffer, 7))).text, u"abc");
}

// 3001 strings, the last of them empty, must keep their order. At most three local references may
// exist at once, so each element's reference is deleted once it is stored. Only the array's
// reference may remain afterwards.
TEST_F(JniHelpersTest, NewStringArrayKeepsOrderAndHoldsOneElementReferenceAtATime) {
    std::vector<std::wstring> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(L"item" + std::to_wstring(i));
    texts.push_back(L"");
    const jobjectArray array = newStringArray(env, texts);
    ASSERT_NE(array, nullptr);
    const FakeJni::Object& o = fake.object(array);
    EXPECT_EQ(o.className, "java/lang/String");
    ASSERT_EQ(o.objects.size(), texts.size());
    EXPECT_EQ(fake.object(o.objects[0]).text, u"item0");
    EXPECT_EQ(fake.object(o.objects[2999]).text, u"item2999");
    EXPECT_EQ(fake.object(o.objects[3000]).text, u"");
    // The class, the array and one string at most; only the array is left.
    EXPECT_LE(fake.peakLocalRefs, 3u);
    EXPECT_EQ(fake.liveLocalRefs, std::set<jobject>{array});
    EXPECT_TRUE(fake.faults.empty());
}

TEST_F(JniHelpersTest, NewStringArrayStopsAtAStringThatCannotBeMade) {
    // Making "two" fails in the fake. The helper must return null, leave the JVM's exception
    // pending, and delete every local reference it made.
    fake.failNewString = {u"two"};
    EXPECT_EQ(newStringArray(env, {L"one", L"two", L"three", L"four"}), nullptr);
    // The JVM's error stays pending for the Java caller; nothing ran after it.
    EXPECT_TRUE(fake.exceptionPending);
    EXPECT_TRUE(fake.faults.empty()) << fake.faults.front();
    EXPECT_TRUE(fake.liveLocalRefs.empty());
}

TEST_F(JniHelpersTest, NewStringArrayOfNothingIsAnEmptyArray) {
    const jobjectArray array = newStringArray(env, {});
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(fake.object(array).objects.empty());
}

TEST_F(JniHelpersTest, NewStringArrayIsNullWithoutTheStringClassOrTheArray) {
    // Without the String class, the result is null and an exception stays pending. When the array
    // cannot be made, the class reference is still deleted, leaving no live local references.
    fake.classes.clear();
    EXPECT_EQ(newStringArray(env, {L"a", L"b"}), nullptr);
    EXPECT_TRUE(fake.liveLocalRefs.empty());
    EXPECT_TRUE(fake.exceptionPending);  // NoClassDefFoundError, for the Java caller

    fake.exceptionPending = false;
    fake.classes = {"java/lang/String"};
    fake.failNewObjectArray = true;
    EXPECT_EQ(newStringArray(env, {L"a", L"b"}), nullptr);
    EXPECT_TRUE(fake.liveLocalRefs.empty());
}

// CopyBack releases with mode 0, which writes changes back to the Java array. Abort releases with
// JNI_ABORT, which discards them. releaseModes records the mode of each release in order.
TEST_F(JniHelpersTest, ArrayElementsCopyBackOrDiscardAsTheModeSays) {
    const jbyteArray bytes = fake.byteArray({1, 2, 3});
    {
        ArrayElements<jbyte> filled(env, bytes, ReleaseMode::CopyBack);
        ASSERT_EQ(filled.length(), 3);
        filled[0] = 9;
        filled[2] = -1;
    }
    EXPECT_EQ(fake.object(bytes).bytes, (std::vector<jbyte>{9, 2, -1}));

    const jbooleanArray flags = fake.booleanArray({JNI_FALSE, JNI_TRUE});
    {
        ArrayElements<jboolean> read(env, flags, ReleaseMode::Abort);
        ASSERT_EQ(read.length(), 2);
        EXPECT_EQ(read[1], JNI_TRUE);
        read[0] = JNI_TRUE;
    }
    EXPECT_EQ(fake.object(flags).flags, (std::vector<jboolean>{JNI_FALSE, JNI_TRUE}));

    const jintArray ints = fake.intArray({7, 8});
    {
        ArrayElements<jint> filled(env, ints, ReleaseMode::CopyBack);
        filled[1] = 80;
    }
    EXPECT_EQ(fake.object(ints).ints, (std::vector<jint>{7, 80}));
    EXPECT_EQ(fake.releaseModes, (std::vector<jint>{0, JNI_ABORT, 0}));
}

TEST_F(JniHelpersTest, ArrayElementsOfNullArrayTouchNothing) {
    // A null array gives a null pointer and length 0, without pinning anything.
    ArrayElements<jint> none(env, nullptr, ReleaseMode::Abort);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(none.length(), 0);
}

// Moving a LocalRef empties the source, and move-assigning deletes the target's old reference (b)
// before taking a. Leaving the scope deletes a exactly once. release() hands the reference out
// without deleting it.
TEST_F(JniHelpersTest, LocalRefDeletesOnceAcrossMovesAndReleases) {
    const jstring a = fake.string(u"a");
    const jstring b = fake.string(u"b");
    {
        LocalRef<jstring> first(env, a);
        LocalRef<jstring> moved(std::move(first));
        EXPECT_FALSE(first);
        LocalRef<jstring> other(env, b);
        other = std::move(moved);  // deletes b, takes a
        EXPECT_EQ(other.get(), a);
        EXPECT_EQ(fake.liveLocalRefs, std::set<jobject>{a});
    }
    EXPECT_TRUE(fake.liveLocalRefs.empty());

    const jstring kept = fake.string(u"kept");
    {
        LocalRef<jstring> handedOn(env, kept);
        EXPECT_EQ(handedOn.release(), kept);
    }
    EXPECT_EQ(fake.liveLocalRefs, std::set<jobject>{kept});
}

}  // namespace
