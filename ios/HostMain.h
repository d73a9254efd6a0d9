#pragma once
// The process entry's work: runs the application with the delegate class "AppController"
// and answers the exit status. The program's main sets up the platform first and holds the
// one engine application object (AppDelegate). Main thread.
int HostMain(int argc, char* argv[]);

// The store endpoint for this run (the runner's "store=" option), handed to the kit's facade.
// Before HostMain.
void HostSetStoreEndpoint(const char* endpoint);
