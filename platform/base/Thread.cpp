// Thread names through pthreads.
#include "platform/base/Thread.h"

#include <pthread.h>

namespace plat {

void setCurrentThreadName(const std::string& name) {
    // pthread_setname_np fails on a longer name instead of cutting it, so substr makes the cut
    // first.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string currentThreadName() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "";
    return name;
}

}  // namespace plat
