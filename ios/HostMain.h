#pragma once
// The process entry's work: runs the application with the delegate class "AppController"
// and answers the exit status. The program's main sets up the platform first and holds the
// one engine application object (AppDelegate). Main thread.
int HostMain(int argc, char* argv[]);
