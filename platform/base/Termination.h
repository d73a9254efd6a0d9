#pragma once
// The process's termination request: set when the process is asked to end (the runner sets
// it on SIGTERM and SIGINT); long blocking work, such as a transfer, checks it and gives up
// at once instead of running to its time limit. Any thread; never cleared outside tests.
namespace plat {

void requestTermination();
bool terminationRequested();

// Only for tests: forgets the request.
void clearTerminationRequestForTesting();

}  // namespace plat
