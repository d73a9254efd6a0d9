/*
 * Exercises a runtime in which classes and their methods are registered by name and called by
 * sending a message. A send finds the method through the object's class and its superclasses,
 * passes arguments and result in the slots of an Invocation, and answers whether a method was
 * found. The registry is shared by the whole process, so the fixture registers a base and a
 * derived class before each test and drops them afterwards. A superclass has to be registered
 * before the classes that name it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/ClassRuntime.h"

namespace rt = plat::rt;
using plat::Value;

namespace {

// A small hierarchy registered fresh for each test and dropped afterwards.
class ClassRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Class& base = rt::registerClass("RtTestBase");
        base.addClassMethod("share", {'@', ""}, [](rt::Object*, rt::Invocation& inv) {
            inv.result.value = Value("shared");
        });
        base.addInstanceMethod("name", {'@', ""}, [](rt::Object*, rt::Invocation& inv) {
            inv.result.value = Value("base");
        });
        rt::Class& derived = rt::registerClass("RtTestDerived", "RtTestBase");
        derived.addInstanceMethod("name", {'@', ""}, [](rt::Object*, rt::Invocation& inv) {
            inv.result.value = Value("derived");
        });
        // The signature holds the result kind and then one character per argument, so "@i" fits
        // the two colons in the name. Only "gold" with a count of 3 gives true, which shows that
        // both arguments arrive and in the right order.
        derived.addInstanceMethod("pay:count:", {'B', "@i"}, [](rt::Object* self, rt::Invocation& inv) {
            ASSERT_NE(self, nullptr);
            const std::string* what = inv.args[0].value.asText();
            inv.result.value = Value(what && *what == "gold" && inv.args[1].value.asInteger() == 3);
        });
        derived.addClassMethod("fail", {'v', ""}, [](rt::Object*, rt::Invocation&) {
            throw rt::Exception("NSInvalidArgumentException", "no such product");
        });
    }
    // The derived class goes first, since it refers to the base as its superclass.
    void TearDown() override {
        rt::unregisterClassForTesting("RtTestDerived");
        rt::unregisterClassForTesting("RtTestBase");
    }
    // An unknown name leaves cls null, and sending to such an object finds no method.
    static rt::ObjectRef make(const char* cls) {
        auto o = std::make_shared<rt::Object>();
        o->cls = rt::findClass(cls);
        return o;
    }
};

TEST_F(ClassRuntimeTest, ClassesAreFoundByNameWithTheirSuperclass) {
    const rt::Class* d = rt::findClass("RtTestDerived");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name(), "RtTestDerived");
    EXPECT_EQ(d->superclass(), rt::findClass("RtTestBase"));
    EXPECT_EQ(rt::findClass("RtTestMissing"), nullptr);
    EXPECT_EQ(&rt::registerClass("RtTestDerived"), d);  // registering again returns the same
    // An unknown superclass is refused, and the failed call must leave no half registered class
    // behind.
    EXPECT_THROW(rt::registerClass("RtTestOrphan", "RtTestNoSuchSuper"), std::invalid_argument);
    EXPECT_EQ(rt::findClass("RtTestOrphan"), nullptr);
}

TEST_F(ClassRuntimeTest, MethodsAreLookedUpThroughSuperclasses) {
    const rt::Class* d = rt::findClass("RtTestDerived");
    ASSERT_NE(d->classMethod("share"), nullptr);  // inherited class method
    EXPECT_EQ(d->instanceMethod("pay:count:")->signature.params, "@i");
    EXPECT_EQ(d->instanceMethod("share"), nullptr);  // class and instance methods are apart
    EXPECT_EQ(rt::findClass("RtTestBase")->instanceMethod("pay:count:"), nullptr);

    auto base = make("RtTestBase"), derived = make("RtTestDerived");
    EXPECT_TRUE(rt::respondsTo(derived.get(), "pay:count:"));
    EXPECT_TRUE(rt::respondsTo(base.get(), "name"));
    EXPECT_FALSE(rt::respondsTo(base.get(), "pay:count:"));
    // The whole name has to match; "pay:" is only the beginning of "pay:count:".
    EXPECT_FALSE(rt::respondsTo(derived.get(), "pay:"));
    EXPECT_FALSE(rt::respondsTo(nullptr, "name"));

    rt::Invocation inv;
    ASSERT_TRUE(rt::send(derived.get(), "name", inv));
    EXPECT_EQ(inv.result.value, Value("derived"));  // the override wins
    // The same Invocation is used again, so each send must replace the result of the one before.
    ASSERT_TRUE(rt::send(base.get(), "name", inv));
    EXPECT_EQ(inv.result.value, Value("base"));
    ASSERT_TRUE(rt::sendClass("RtTestDerived", "share", inv));
    EXPECT_EQ(inv.result.value, Value("shared"));
}

TEST_F(ClassRuntimeTest, ArgumentsAndResultsTravelInSlots) {
    auto derived = make("RtTestDerived");
    rt::Invocation inv;
    // Slots follow the order of the colons: the first belongs to "pay:" and the second to
    // "count:".
    inv.args = {rt::Slot{Value("gold"), nullptr}, rt::Slot{Value(3), nullptr}};
    ASSERT_TRUE(rt::send(derived.get(), "pay:count:", inv));
    EXPECT_EQ(inv.result.value, Value(true));

    // Arguments left out arrive as zero of their kind, never as missing slots.
    rt::Invocation partial;
    partial.args = {rt::Slot{Value("gold"), nullptr}};
    ASSERT_TRUE(rt::send(derived.get(), "pay:count:", partial));
    // send() extends the caller's own argument list, here from one slot to two. The method can
    // therefore read args[1] without checking the size; it finds 0, which is not 3, and answers
    // false.
    ASSERT_EQ(partial.args.size(), 2u);
    EXPECT_EQ(partial.args[1].value, Value(0));
    EXPECT_EQ(partial.result.value, Value(false));
}

TEST_F(ClassRuntimeTest, AbsentClassOrMethodCallsNothing) {
    rt::Invocation inv;
    EXPECT_FALSE(rt::sendClass("RtTestMissing", "share", inv));
    EXPECT_FALSE(rt::sendClass("RtTestBase", "nothing", inv));
    EXPECT_FALSE(rt::send(nullptr, "name", inv));
    rt::Object classless;
    EXPECT_FALSE(rt::send(&classless, "name", inv));
    // The result is still null after four failed sends, so nothing ran.
    EXPECT_TRUE(inv.result.value.isNull());
}

TEST_F(ClassRuntimeTest, ExceptionsFromMethodsPropagate) {
    rt::Invocation inv;
    // Caught by hand because the name and the text are checked, not just the type.
    try {
        rt::sendClass("RtTestDerived", "fail", inv);
        FAIL() << "no exception";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        EXPECT_STREQ(e.what(), "no such product");
    }
}

TEST_F(ClassRuntimeTest, AMethodAlreadyPresentIsKeptAndSignaturesMustMatchTheName) {
    rt::Class& base = rt::registerClass("RtTestBase");
    // The first registration wins: this call raises no error, but its function is dropped and
    // "base" is still the answer.
    base.addInstanceMethod("name", {'@', ""}, [](rt::Object*, rt::Invocation& inv) {
        inv.result.value = Value("replaced");
    });
    auto o = make("RtTestBase");
    rt::Invocation inv;
    ASSERT_TRUE(rt::send(o.get(), "name", inv));
    EXPECT_EQ(inv.result.value, Value("base"));
    // "pay:" has one colon but no parameter here, and "share" below has no colon but one
    // parameter. The second throws although "share" already exists, so a mismatch is not passed
    // over for a method that is present.
    EXPECT_THROW(base.addInstanceMethod("pay:", {'v', ""}, {}), std::invalid_argument);
    EXPECT_THROW(base.addClassMethod("share", {'v', "@"}, {}), std::invalid_argument);
}

TEST_F(ClassRuntimeTest, RegistrationFromSeveralThreadsMakesOneClass) {
    // Sized in advance so that each thread writes only its own element and no lock is needed; the
    // joins come before the reads.
    std::vector<const rt::Class*> got(4, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // All four threads register the same class and method, so whichever comes later has to
            // get the existing class back rather than a second one.
            rt::Class& c = rt::registerClass("RtTestShared", "RtTestBase");
            c.addInstanceMethod("tag:", {'v', "i"}, [](rt::Object*, rt::Invocation&) {});
            got[i] = rt::findClass("RtTestShared");
        });
    for (auto& t : threads) t.join();
    for (const rt::Class* c : got) EXPECT_EQ(c, got[0]);
    EXPECT_NE(got[0]->instanceMethod("name"), nullptr);
    // TearDown does not know this class, so it is dropped here, before the base it derives from.
    rt::unregisterClassForTesting("RtTestShared");
}

TEST(ClassRuntimeArguments, CountIsTheNumberOfColons) {
    // Colons are counted even with no text between them, so "a::" takes two arguments and ":"
    // takes one.
    const struct { const char* method; std::size_t count; } cases[] = {
        {"", 0},
        {"share", 0},
        {"pay:", 1},
        {"exchangeGoods:BillNo:BillTitle:", 3},
        {"a::", 2},
        {":", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::argumentCount(c.method), c.count) << "method \"" << c.method << '"';
}

}  // namespace
