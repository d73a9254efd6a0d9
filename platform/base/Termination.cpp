/*
 * Keeps the request in one process-wide atomic flag, so threads can set and poll it without a
 * mutex.
 */
#include "platform/base/Termination.h"

#include <atomic>

namespace plat {
namespace {

std::atomic<bool> gRequested{false};

}  // namespace

void requestTermination() { gRequested.store(true); }

bool terminationRequested() { return gRequested.load(); }

void clearTerminationRequestForTesting() { gRequested.store(false); }

}  // namespace plat
