#pragma once
// The class runtime: classes registered by name (host classes at start-up, a loaded component
// from its entry point), class and instance methods looked up by name, and invocations with
// typed slots. Unknown classes and methods are a clear absence (nullptr), never a crash.
// Method names keep the phone's selector form ("pay:", "exchangeGoods:BillNo:BillTitle:").
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace plat::rt {

class Class;

// Base of every runtime instance; a class sets `cls` when it creates one.
class Object {
public:
    virtual ~Object() = default;
    const Class* cls = nullptr;
};
using ObjectRef = std::shared_ptr<Object>;

// One argument or result. For object codes ('@') either `object` is set or `value` carries a
// property-list value (null means nil). Numbers travel in `value` as Integer or Real, 'B' and
// 'c' as Boolean; the signature's code says what the method expects.
struct Slot {
    Value value;
    ObjectRef object;
};

// Type codes (one character each, as the phone's runtime writes them):
// 'v' void, '@' object, 'B' BOOL, 'c' char/BOOL, 'i' int, 'I' unsigned, 's' short, 'S',
// 'l' long, 'L', 'q' long long, 'Q', 'f' float, 'd' double, '*' C string, ':' selector.
struct MethodSignature {
    char result = 'v';
    std::string params;  // one code per argument
};

struct Invocation {
    std::vector<Slot> args;
    Slot result;
};

// What a method raises: the phone's "exception". Callers that promise not to raise catch it.
class Exception : public std::runtime_error {
public:
    Exception(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
private:
    std::string name_;
};

// A block passed as an argument or result, for a receiver to call back later (a completion).
// It carries a function of slots; invoking an empty block does nothing.
class Block : public Object {
public:
    using Function = std::function<void(std::vector<Slot>& args)>;
    explicit Block(Function fn) : fn_(std::move(fn)) {}
    void invoke(std::vector<Slot> args) const {
        if (fn_) fn_(args);
    }
private:
    Function fn_;
};

// `self` is nullptr for class methods.
using MethodImpl = std::function<void(Object* self, Invocation& inv)>;

struct Method {
    std::string name;
    MethodSignature signature;
    MethodImpl impl;
};

class Class {
public:
    Class(std::string name, const Class* superclass) : name_(std::move(name)), super_(superclass) {}
    const std::string& name() const { return name_; }
    const Class* superclass() const { return super_; }

    // Adds a method; one this class already has is kept (the new one is ignored). Throws
    // std::invalid_argument when the signature's parameter count differs from the name's.
    Class& addClassMethod(const std::string& name, MethodSignature sig, MethodImpl impl);
    Class& addInstanceMethod(const std::string& name, MethodSignature sig, MethodImpl impl);

    // Looked up here, then in the superclasses; nullptr when absent.
    const Method* classMethod(const std::string& name) const;
    const Method* instanceMethod(const std::string& name) const;

private:
    std::string name_;
    const Class* super_;
    std::map<std::string, Method> classMethods_;
    std::map<std::string, Method> instanceMethods_;
};

// Registers a class (or returns the existing one of that name). Thread-safe. Classes live
// for the life of the process. Throws std::invalid_argument for an unregistered superclass.
Class& registerClass(const std::string& name, const std::string& superclass = {});
// The class of that name, or nullptr.
const Class* findClass(const std::string& name);
// Only for tests: drop a registered class.
void unregisterClassForTesting(const std::string& name);

// "answers this method"
bool respondsTo(const Object* object, const std::string& method);

// Calls a class / instance method with `args`. Returns false when the class or method is
// absent (nothing called). Arguments left out are passed as zero / nil, as the phone's
// invocations do. Exceptions from the method propagate.
bool sendClass(const std::string& className, const std::string& method, Invocation& inv);
bool send(Object* object, const std::string& method, Invocation& inv);

// The number of ':' in a method name, i.e. the number of arguments it takes.
std::size_t argumentCount(const std::string& method);

}  // namespace plat::rt
