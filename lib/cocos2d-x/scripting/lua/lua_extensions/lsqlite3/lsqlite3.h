#pragma once
// The "lsqlite3" script module: SQLite databases for scripts through database, statement,
// backup and function-context objects. Returns the module table.
//
// Every script callback (SQL functions, aggregates, collations, hooks, handlers, trace, exec's
// row callback) runs under a protected call inside the binding: an error there becomes an SQL
// error or a result code, never a jump through SQLite. A statement keeps its database alive, a
// backup keeps both; closing a database finalizes its statements and finishes its backups (the
// database that opened a connection does so for every open_ptr wrapper of it too), and any later
// use of a closed object raises a script error. What the module keeps lives outside script
// memory: no finalizer or collection can free it while a call uses it (see lsqlite3.cpp).
// load_extension never loads native code: it answers false and a message.
#include "lua.hpp"

extern "C" int luaopen_lsqlite3(lua_State* L);

// Interrupts what every database the module opened is running (sqlite3_interrupt: a statement
// under way ends with SQLITE_INTERRUPT) and, for good, lets no statement run again on any
// connection, those opened later included: step, exec, the rows loops and a backup's step
// answer SQLITE_INTERRUPT at once (a loop raises "interrupted"). What an interrupted write
// left of its transaction is rolled back by SQLite, and nothing after it is written. Any
// thread; it takes no lock but the list of open connections.
void lsqlite3_stop_all();
