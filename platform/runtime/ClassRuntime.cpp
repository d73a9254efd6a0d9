// The class registry and method dispatch. Classes are created once and never move; their
// method tables are guarded by one reader/writer lock so look-ups from any thread are safe
// while host classes or a loaded component add methods. As on the phone, adding a method a
// class already has keeps the first one, so a Method found stays valid and unchanged.
#include "platform/runtime/ClassRuntime.h"

#include <algorithm>
#include <shared_mutex>

namespace plat::rt {

namespace {

std::shared_mutex& methodsMutex() {
    static std::shared_mutex* m = new std::shared_mutex;  // used during exit too
    return *m;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Class>> classes;
};

Registry& registry() {
    static Registry* r = new Registry;  // classes live for the life of the process
    return *r;
}

void checkSignature(const std::string& name, const MethodSignature& sig) {
    if (sig.params.size() != argumentCount(name))
        throw std::invalid_argument("method '" + name + "' takes " + std::to_string(argumentCount(name)) +
                                    " arguments but its signature lists " + std::to_string(sig.params.size()));
}


// The value an unset argument of type `code` has: zero of its kind, or nil.
Value zeroOf(char code) {
    switch (code) {
        case 'B': case 'c': return Value(false);
        case 'f': case 'd': return Value(0.0);
        case 'i': case 'I': case 's': case 'S': case 'l': case 'L': case 'q': case 'Q':
            return Value(std::int64_t{0});
        default: return Value();
    }
}

// Arguments the caller left out are zero / nil, so a method may read each of its slots.
void fillMissingArguments(const Method& m, Invocation& inv) {
    for (std::size_t i = inv.args.size(); i < m.signature.params.size(); ++i)
        inv.args.push_back(Slot{zeroOf(m.signature.params[i]), nullptr});
    inv.result = Slot{};
}

}  // namespace

Class& Class::addClassMethod(const std::string& name, MethodSignature sig, MethodImpl impl) {
    checkSignature(name, sig);
    std::unique_lock lock(methodsMutex());
    classMethods_.try_emplace(name, Method{name, std::move(sig), std::move(impl)});
    return *this;
}

Class& Class::addInstanceMethod(const std::string& name, MethodSignature sig, MethodImpl impl) {
    checkSignature(name, sig);
    std::unique_lock lock(methodsMutex());
    instanceMethods_.try_emplace(name, Method{name, std::move(sig), std::move(impl)});
    return *this;
}

const Method* Class::classMethod(const std::string& name) const {
    std::shared_lock lock(methodsMutex());
    for (const Class* c = this; c; c = c->super_) {
        auto it = c->classMethods_.find(name);
        if (it != c->classMethods_.end()) return &it->second;
    }
    return nullptr;
}

const Method* Class::instanceMethod(const std::string& name) const {
    std::shared_lock lock(methodsMutex());
    for (const Class* c = this; c; c = c->super_) {
        auto it = c->instanceMethods_.find(name);
        if (it != c->instanceMethods_.end()) return &it->second;
    }
    return nullptr;
}

Class& registerClass(const std::string& name, const std::string& superclass) {
    if (name.empty()) throw std::invalid_argument("registerClass: a class needs a name");
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    if (it != r.classes.end()) return *it->second;
    const Class* super = nullptr;
    if (!superclass.empty()) {
        auto s = r.classes.find(superclass);
        if (s == r.classes.end())
            throw std::invalid_argument("registerClass: superclass '" + superclass + "' of '" + name +
                                        "' is not registered");
        super = s->second.get();
    }
    return *r.classes.emplace(name, std::make_unique<Class>(name, super)).first->second;
}

const Class* findClass(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

void unregisterClassForTesting(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(name);
}

bool respondsTo(const Object* object, const std::string& method) {
    return object && object->cls && object->cls->instanceMethod(method);
}

bool sendClass(const std::string& className, const std::string& method, Invocation& inv) {
    const Class* cls = findClass(className);
    const Method* m = cls ? cls->classMethod(method) : nullptr;
    if (!m || !m->impl) return false;
    fillMissingArguments(*m, inv);
    m->impl(nullptr, inv);
    return true;
}

bool send(Object* object, const std::string& method, Invocation& inv) {
    const Method* m = object && object->cls ? object->cls->instanceMethod(method) : nullptr;
    if (!m || !m->impl) return false;
    fillMissingArguments(*m, inv);
    m->impl(object, inv);
    return true;
}

std::size_t argumentCount(const std::string& method) {
    return static_cast<std::size_t>(std::count(method.begin(), method.end(), ':'));
}

}  // namespace plat::rt
