#pragma once
// The store platform as the game's scripts see it, through the script bridge's class methods
// of the runtime class "SdkManager": getChannelId, login, logout, pay: (a table with "price",
// "billNO", "billTitle", "roleId", "zoneId") and needLogin. login and needLogin are also called
// by the host (the log-off callback). Main thread only.
//
// Switching accounts: login while someone is logged in sets the relogin flag and logs out;
// the kit's log-off callback finds the flag set and calls login again, which, once nobody is
// logged in, clears the flag and starts the kit's login.
#include <cstdint>

namespace host {
class ScriptFields;
}

//
// The kit calls go to storePlatform() (StorePlatform.h).
class SdkManager {
public:
    // Registers the runtime class "SdkManager" and its class methods (again: nothing changes).
    static void registerClass();

    // The channel number (a build setting).
    static std::int32_t getChannelId();
    // Someone logged in: set the relogin flag and log out. Nobody: clear it and log in.
    static void login();
    static void logout();
    // The kit's payment with the table's fields; the kit checks them.
    static void pay(const host::ScriptFields& fields);
    // The relogin flag.
    static bool needLogin();

    // Only for tests: clears the relogin flag.
    static void resetForTesting();
};
