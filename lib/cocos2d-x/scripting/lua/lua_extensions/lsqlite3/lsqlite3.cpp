#include "lsqlite3.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

// Value mapping (Lua 5.1 numbers are doubles): INTEGER and REAL columns come back as numbers,
// TEXT and BLOB as strings of their full byte length, NULL as nil. Numbers are bound as REAL,
// strings as TEXT (bind_blob for a BLOB), booleans as 1/0, nil as NULL. exec's row callback gets
// SQLite's text form of every value, with NULL as nil.

namespace {

const char kVersion[] = "0.9.6";
const char kDbMeta[] = "sqlite3 database";
const char kStmtMeta[] = "sqlite3 statement";
const char kBackupMeta[] = "sqlite3 backup";
const char kCtxMeta[] = "sqlite3 function context";

struct Db;
struct Stmt;
struct Backup;

// A script callback and the value passed along with it, both held in the registry.
struct Hook {
    int func = LUA_NOREF;
    int data = LUA_NOREF;
    bool set() const { return func != LUA_NOREF; }
};

enum HookKind { kBusy, kProgress, kTrace, kCommit, kRollback, kUpdate, kHookCount };

// The function context: valid while the call it belongs to runs (`call` is null otherwise).
struct Ctx {
    sqlite3_context* call = nullptr;
    struct Function* function = nullptr;
};

// An SQL function, aggregate or collation written in script. SQLite owns the record (it frees it
// in its destroy callback); the database it was made through holds the script values and drops
// them at close, leaving `db` null so a late call fails cleanly.
struct Function {
    enum Kind { kScalar, kAggregate, kCollation } kind;
    std::string name;
    int nargs = 0;
    Db* db = nullptr;
    Function* prev = nullptr;  // in the database's list of live records
    Function* next = nullptr;
    int func = LUA_NOREF;   // scalar function, aggregate step or collation
    int final = LUA_NOREF;  // aggregate final
    int data = LUA_NOREF;   // user data
    int ctxRef = LUA_NOREF;
    Ctx* ctx = nullptr;
};

// Per-group state of an aggregate, in SQLite's aggregate context (zeroed on first use).
struct AggregateState {
    int dataRef;  // 0: no data set
    std::int64_t steps;
};

// The database object lives in script memory, which leak checkers do not search: what it owns
// outside that memory is reachable from elsewhere too (functions through SQLite, the connection
// through the open list), so a process that exits without closing its state leaks nothing.
struct Db {
    sqlite3* handle = nullptr;
    bool owned = true;          // false for an open_ptr wrapper, which never closes the connection
    std::uint64_t serial = 0;   // the connection's serial in the open list
    Hook hooks[kHookCount];
    Stmt* stmts = nullptr;      // open statements (a list through Stmt::next)
    Backup* backups = nullptr;  // unfinished backups to or from it (a list through Backup::links)
    Function* functions = nullptr;  // functions and collations made through it
};

struct Stmt {
    sqlite3_stmt* vm = nullptr;
    Db* db = nullptr;
    int dbRef = LUA_NOREF;      // keeps the database alive while the statement is open
    bool hidden = false;        // made by db:rows/nrows/urows
    bool busy = false;          // stepped, reset, finalized, bound or read from right now
    bool dbClosed = false;      // finalized because its database was closed
    Stmt* prev = nullptr;
    Stmt* next = nullptr;
};

struct Backup {
    enum Role { kTarget, kSource };
    sqlite3_backup* handle = nullptr;
    Db* dbs[2] = {nullptr, nullptr};
    int refs[2] = {LUA_NOREF, LUA_NOREF};
    struct {
        Backup* prev = nullptr;
        Backup* next = nullptr;
    } links[2];                 // in the target's and in the source's list
    bool busy = false;          // stepping right now
};

// Connections opened by this module, for open_ptr to check the pointer it is given. Never
// destroyed, so the connections stay reachable when the process exits without closing them.
struct OpenList {
    std::mutex mutex;
    std::unordered_map<sqlite3*, std::uint64_t> serials;
    std::uint64_t nextSerial = 1;
};

OpenList& openList()
{
    static OpenList* list = new OpenList();
    return *list;
}

std::uint64_t registerConnection(sqlite3* handle)
{
    OpenList& open = openList();
    std::lock_guard<std::mutex> lock(open.mutex);
    const std::uint64_t serial = open.nextSerial++;
    open.serials[handle] = serial;
    return serial;
}

void unregisterConnection(sqlite3* handle)
{
    OpenList& open = openList();
    std::lock_guard<std::mutex> lock(open.mutex);
    open.serials.erase(handle);
}

std::uint64_t connectionSerial(sqlite3* handle)
{
    OpenList& open = openList();
    std::lock_guard<std::mutex> lock(open.mutex);
    const auto it = open.serials.find(handle);
    return it == open.serials.end() ? 0 : it->second;
}

}  // namespace

void lsqlite3_interrupt_all()
{
    // A connection leaves the list before it is closed, so none closes while this runs.
    OpenList& open = openList();
    std::lock_guard<std::mutex> lock(open.mutex);
    for (const auto& connection : open.serials) sqlite3_interrupt(connection.first);
}

namespace {

bool usable(const Db* db)
{
    return db && db->handle && (db->owned || connectionSerial(db->handle) == db->serial);
}

void unref(lua_State* L, int& ref)
{
    if (ref != LUA_NOREF && ref != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

void pushRef(lua_State* L, int ref)
{
    if (ref == LUA_NOREF || ref == LUA_REFNIL) lua_pushnil(L);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

int refAt(lua_State* L, int idx)
{
    lua_pushvalue(L, idx);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// A call in progress that script code may run inside: a call into SQLite that runs callbacks,
// or the module's own work on a statement's values, during which metamethods and finalizers may
// run. The calls in progress on a thread form a chain, innermost first (script code cannot yield
// across them, so they end in the order they began).
// - A callback runs on the Lua thread of the innermost call on its connection, never on one that
//   merely touched the database earlier (it may have ended, or be suspended).
// - A connection with a call in progress is not closed; a statement or backup with one is busy:
//   its step, reset and finalize are refused until the call returns.
class InUse {
public:
    InUse(lua_State* L, sqlite3* handle, bool* busy = nullptr)
        : L_(L), handle_(handle), busy_(busy), wasBusy_(busy && *busy), outer_(innermost_)
    {
        if (busy_) *busy_ = true;
        innermost_ = this;
    }
    InUse(lua_State* L, Stmt* s) : InUse(L, s->db->handle, &s->busy) {}
    ~InUse()
    {
        innermost_ = outer_;
        if (busy_) *busy_ = wasBusy_;
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

    // The Lua thread of the innermost call on `handle`; null when none is in progress.
    static lua_State* stateOf(const sqlite3* handle)
    {
        for (const InUse* call = innermost_; call; call = call->outer_)
            if (call->handle_ == handle) return call->L_;
        return nullptr;
    }

private:
    lua_State* L_;
    const sqlite3* handle_;
    bool* busy_;
    bool wasBusy_;
    InUse* outer_;
    static thread_local InUse* innermost_;
};

thread_local InUse* InUse::innermost_ = nullptr;

// Runs `body(L)` under a protected call. On an error returns false and leaves the message on
// the stack; the caller restores the stack height it recorded.
template <class F>
bool protectedRun(lua_State* L, F& body)
{
    struct Thunk {
        static int run(lua_State* L)
        {
            F* f = static_cast<F*>(lua_touserdata(L, 1));
            lua_settop(L, 0);
            (*f)(L);
            return 0;
        }
    };
    if (!lua_checkstack(L, 4)) return false;
    return lua_cpcall(L, &Thunk::run, &body) == 0;
}

const char* errorText(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    return message ? message : "error in a script callback";
}

// nil, false and 0 count as "no" (handlers); `zeroIsYes` makes 0 a "yes" (the commit hook).
bool truthy(lua_State* L, int idx, bool zeroIsYes = false)
{
    if (lua_isnoneornil(L, idx)) return false;
    if (zeroIsYes) return lua_toboolean(L, idx) != 0;
    if (lua_isboolean(L, idx)) return lua_toboolean(L, idx) != 0;
    if (lua_type(L, idx) == LUA_TNUMBER) return lua_tonumber(L, idx) != 0;
    return true;
}

// ---- values

void pushValue(lua_State* L, sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(sqlite3_value_int64(v))); break;
    case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_value_double(v)); break;
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(v);
        if (!text) luaL_error(L, "out of memory reading an SQL value");
        lua_pushlstring(L, reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(v)));
        break;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(v);
        const int bytes = sqlite3_value_bytes(v);
        lua_pushlstring(L, blob ? static_cast<const char*>(blob) : "", blob ? static_cast<std::size_t>(bytes) : 0);
        break;
    }
    default: lua_pushnil(L); break;
    }
}

void pushColumn(lua_State* L, sqlite3_stmt* vm, int i)
{
    switch (sqlite3_column_type(vm, i)) {
    case SQLITE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(vm, i))); break;
    case SQLITE_FLOAT: lua_pushnumber(L, sqlite3_column_double(vm, i)); break;
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(vm, i);
        if (!text) luaL_error(L, "out of memory reading column %d", i);
        lua_pushlstring(L, reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(vm, i)));
        break;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(vm, i);
        const int bytes = sqlite3_column_bytes(vm, i);
        lua_pushlstring(L, blob ? static_cast<const char*>(blob) : "", blob ? static_cast<std::size_t>(bytes) : 0);
        break;
    }
    default: lua_pushnil(L); break;
    }
}

int bindValue(lua_State* L, sqlite3_stmt* vm, int n, int idx)
{
    switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: return sqlite3_bind_null(vm, n);
    case LUA_TNUMBER: return sqlite3_bind_double(vm, n, lua_tonumber(L, idx));
    case LUA_TBOOLEAN: return sqlite3_bind_int(vm, n, lua_toboolean(L, idx) ? 1 : 0);
    case LUA_TSTRING: {
        std::size_t len;
        const char* s = lua_tolstring(L, idx, &len);
        return sqlite3_bind_text64(vm, n, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
        return luaL_argerror(L, idx, lua_pushfstring(L, "cannot bind a %s value", luaL_typename(L, idx)));
    }
}

// A 64-bit integer from a number: truncated, clamped to the range, NaN as 0.
sqlite3_int64 toInt64(lua_Number x)
{
    if (!(x == x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<sqlite3_int64>(x);
}

int toInt(lua_Number x)
{
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(x);
}

// ---- object access

Db* toDb(lua_State* L, int idx) { return static_cast<Db*>(luaL_checkudata(L, idx, kDbMeta)); }

Db* checkDb(lua_State* L, int idx)
{
    Db* db = toDb(L, idx);
    if (!usable(db)) luaL_error(L, "attempt to use a closed sqlite3 database");
    return db;
}

Stmt* toStmt(lua_State* L, int idx) { return static_cast<Stmt*>(luaL_checkudata(L, idx, kStmtMeta)); }

Stmt* checkStmt(lua_State* L, int idx)
{
    Stmt* s = toStmt(L, idx);
    if (!s->vm) luaL_error(L, "attempt to use a finalized sqlite3 statement");
    if (!usable(s->db)) luaL_error(L, "attempt to use a statement of a closed sqlite3 database");
    return s;
}

// A statement that will be stepped, reset or finalized: not while a call on it is in progress.
Stmt* checkIdleStmt(lua_State* L, int idx, const char* action)
{
    Stmt* s = checkStmt(L, idx);
    if (s->busy) luaL_error(L, "cannot %s a running statement", action);
    return s;
}

Backup* checkBackup(lua_State* L, int idx)
{
    Backup* b = static_cast<Backup*>(luaL_checkudata(L, idx, kBackupMeta));
    if (!b->handle) luaL_error(L, "attempt to use a finished sqlite3 backup");
    return b;
}

Backup* checkIdleBackup(lua_State* L, int idx, const char* action)
{
    Backup* b = checkBackup(L, idx);
    if (b->busy) luaL_error(L, "cannot %s a running sqlite3 backup", action);
    return b;
}

Ctx* checkCtx(lua_State* L, int idx)
{
    Ctx* c = static_cast<Ctx*>(luaL_checkudata(L, idx, kCtxMeta));
    if (!c->call) luaL_error(L, "attempt to use a function context outside its call");
    return c;
}

// ---- a database's lists of statements and of functions, linked through their prev and next

template <class T>
void linkFirst(T*& head, T* node)
{
    node->prev = nullptr;
    node->next = head;
    if (head) head->prev = node;
    head = node;
}

template <class T>
void unlink(T*& head, T* node)
{
    if (node->prev) node->prev->next = node->next;
    else if (head == node) head = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}

// ---- statements

// Finalizes an open statement and lets go of its database. Returns SQLite's code. Finalizing
// may commit or roll back what the statement left half done, running hooks meanwhile: the
// statement stays in its database's list, busy, until SQLite is done with it.
int finalizeStmt(lua_State* L, Stmt* s)
{
    if (!s->vm) return SQLITE_OK;
    int rc;
    {
        InUse use(L, s);
        rc = sqlite3_finalize(s->vm);
    }
    unlink(s->db->stmts, s);
    s->vm = nullptr;
    s->db = nullptr;
    unref(L, s->dbRef);  // last: the database may be collected from here on
    return rc;
}

// Makes a statement object for `sql` on the database at index `dbIdx`; pushes it, or nil when
// SQLite refuses the SQL (details in db:errcode/errmsg).
bool prepareStmt(lua_State* L, int dbIdx, Db* db, const char* sql, std::size_t len, bool hidden)
{
    Stmt* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    new (s) Stmt();
    luaL_getmetatable(L, kStmtMeta);
    lua_setmetatable(L, -2);
    sqlite3_stmt* vm = nullptr;
    int rc;
    {
        InUse use(L, db->handle);  // a busy handler may run
        rc = sqlite3_prepare_v2(db->handle, sql, static_cast<int>(std::min<std::size_t>(len, INT32_MAX)), &vm, nullptr);
    }
    if (rc != SQLITE_OK || !vm) {
        sqlite3_finalize(vm);
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    s->vm = vm;
    s->hidden = hidden;
    s->dbRef = refAt(L, dbIdx);
    s->db = db;
    linkFirst(db->stmts, s);
    return true;
}

int stepStmt(lua_State* L, Stmt* s)
{
    InUse use(L, s);
    return sqlite3_step(s->vm);
}

// Resetting, like finalizing, may commit or roll back and run hooks.
int resetStmt(lua_State* L, Stmt* s)
{
    InUse use(L, s);
    return sqlite3_reset(s->vm);
}

void pushRowArray(lua_State* L, sqlite3_stmt* vm)
{
    const int n = sqlite3_data_count(vm) ? sqlite3_column_count(vm) : 0;
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        pushColumn(L, vm, i);
        lua_rawseti(L, -2, i + 1);
    }
}

// A row keyed by column name; `names` (a stack index) caches the names as Lua strings.
void pushRowNamed(lua_State* L, sqlite3_stmt* vm, int names)
{
    const int n = sqlite3_column_count(vm);
    if (lua_isnil(L, names)) {
        lua_createtable(L, n, 0);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(vm, i);
            if (!name) luaL_error(L, "out of memory reading column names");
            lua_pushstring(L, name);
            lua_rawseti(L, -2, i + 1);
        }
        lua_replace(L, names);
    }
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, names, i + 1);
        pushColumn(L, vm, i);
        lua_rawset(L, -3);
    }
}

int pushRowValues(lua_State* L, sqlite3_stmt* vm)
{
    const int n = sqlite3_data_count(vm) ? sqlite3_column_count(vm) : 0;
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) pushColumn(L, vm, i);
    return n;
}

enum RowForm { kArray, kNamed, kValues };

// The iterator of rows/nrows/urows: upvalue 1 the statement, upvalue 2 the cached names.
template <RowForm form>
int iterate(lua_State* L)
{
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!s->vm) {
        // A loop must not take the rows it saw for all of them when its database went away.
        if (s->dbClosed) return luaL_error(L, "attempt to read rows of a closed sqlite3 database");
        if (s->hidden) return 0;  // finished earlier
        return luaL_error(L, "attempt to use a finalized sqlite3 statement");
    }
    if (!usable(s->db)) return luaL_error(L, "attempt to use a statement of a closed sqlite3 database");
    if (s->busy) return luaL_error(L, "cannot step a running statement");
    // The statement stays busy while its row is built: finalizers may run at any allocation.
    InUse use(L, s);
    const int rc = sqlite3_step(s->vm);
    if (rc == SQLITE_ROW) {
        if (form == kArray) pushRowArray(L, s->vm);
        else if (form == kNamed) pushRowNamed(L, s->vm, lua_upvalueindex(2));
        else return pushRowValues(L, s->vm);
        return 1;
    }
    if (rc == SQLITE_DONE) {
        if (s->hidden) finalizeStmt(L, s);
        else resetStmt(L, s);
        return 0;
    }
    lua_pushstring(L, sqlite3_errmsg(s->db->handle));
    if (s->hidden) finalizeStmt(L, s);
    else resetStmt(L, s);
    return lua_error(L);
}

// Pushes the iterator over the statement at the top of the stack (replacing it).
template <RowForm form>
void pushIterator(lua_State* L)
{
    lua_pushnil(L);
    lua_pushcclosure(L, iterate<form>, 2);
}

int bindNames(lua_State* L, sqlite3_stmt* vm, int table)
{
    const int count = sqlite3_bind_parameter_count(vm);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(vm, i);
        if (name && name[0] && name[0] != '?') lua_getfield(L, table, name + 1);
        else lua_rawgeti(L, table, i);
        const int rc = bindValue(L, vm, i, lua_gettop(L));
        lua_pop(L, 1);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

int bindValues(lua_State* L, sqlite3_stmt* vm, int first, int last)
{
    const int count = sqlite3_bind_parameter_count(vm);
    const int given = last - first + 1;
    if (given != count)
        return luaL_error(L, "bind_values: %d values given, the statement has %d parameters", given, count);
    for (int i = 0; i < count; ++i) {
        const int rc = bindValue(L, vm, i + 1, first + i);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// ---- database methods

void removeHooks(Db* db);

void finishBackup(lua_State* L, Backup* b, int* rcOut);

// Drops the script values of a function record; the record itself stays with SQLite.
void detachFunction(lua_State* L, Function* f)
{
    unref(L, f->func);
    unref(L, f->final);
    unref(L, f->data);
    unref(L, f->ctxRef);
    f->ctx = nullptr;
    f->db = nullptr;
}

// SQLite lets go of a record: when it is replaced or refused, inside a call made through the
// module (which the chain of calls names), or at close, after the database dropped its values.
void destroyFunction(void* p)
{
    Function* f = static_cast<Function*>(p);
    if (f->db) {
        lua_State* L = InUse::stateOf(f->db->handle);
        unlink(f->db->functions, f);
        if (L) detachFunction(L, f);
    }
    delete f;
}

void releaseHooks(lua_State* L, Db* db)
{
    for (Hook& h : db->hooks) {
        unref(L, h.func);
        unref(L, h.data);
    }
}

int closeDb(lua_State* L, Db* db)
{
    if (!db->handle) return SQLITE_OK;
    const bool alive = usable(db);
    // Finalizing may run hooks, which may finalize other statements: take the first each time.
    while (Stmt* s = db->stmts) {
        s->dbClosed = true;
        finalizeStmt(L, s);
    }
    while (db->backups) finishBackup(L, db->backups, nullptr);
    if (alive) removeHooks(db);
    releaseHooks(L, db);
    Function* functions = db->functions;
    db->functions = nullptr;
    for (Function* f = functions; f; f = f->next) detachFunction(L, f);
    int rc = SQLITE_OK;
    InUse use(L, db->handle);  // SQLite destroys records (a wrapper's too) and may roll back
    if (db->owned) {
        unregisterConnection(db->handle);
        rc = sqlite3_close_v2(db->handle);
    } else if (alive) {
        // A wrapper takes back the functions it made; SQLite then frees their records.
        for (Function* f = functions; f;) {
            Function* next = f->next;
            if (f->kind == Function::kCollation)
                sqlite3_create_collation_v2(db->handle, f->name.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr);
            else
                sqlite3_create_function_v2(db->handle, f->name.c_str(), f->nargs, SQLITE_UTF8, nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
            f = next;
        }
    }
    db->handle = nullptr;
    return rc;
}

int dbClose(lua_State* L)
{
    Db* db = toDb(L, 1);
    if (db->handle && InUse::stateOf(db->handle))
        return luaL_error(L, "cannot close an sqlite3 database inside one of its own callbacks");
    lua_pushinteger(L, closeDb(L, db));
    return 1;
}

// A database is collected only once nothing uses it: its statements, backups and calls in
// progress all hold it.
int dbGc(lua_State* L)
{
    Db* db = static_cast<Db*>(lua_touserdata(L, 1));
    closeDb(L, db);
    db->~Db();
    new (db) Db();
    return 0;
}

int dbToString(lua_State* L)
{
    Db* db = toDb(L, 1);
    if (db->handle) lua_pushfstring(L, "sqlite database (%p)", static_cast<void*>(db));
    else lua_pushfstring(L, "sqlite database (closed)");
    return 1;
}

int dbIsOpen(lua_State* L)
{
    lua_pushboolean(L, usable(toDb(L, 1)));
    return 1;
}

int dbExec(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    if (lua_isnoneornil(L, 3)) {
        InUse use(L, db->handle);
        lua_pushinteger(L, sqlite3_exec(db->handle, sql, nullptr, nullptr, nullptr));
        return 1;
    }
    luaL_checktype(L, 3, LUA_TFUNCTION);
    struct Exec {
        lua_State* L;  // the row callback belongs to this call and runs on its thread
        int func;
        int data;
    } exec{L, refAt(L, 3), refAt(L, 4)};
    auto row = [](void* p, int n, char** values, char** names) -> int {
        Exec* e = static_cast<Exec*>(p);
        lua_State* L = e->L;
        const int top = lua_gettop(L);
        bool stop = true;
        auto body = [&](lua_State* L) {
            pushRef(L, e->func);
            pushRef(L, e->data);
            lua_pushinteger(L, n);
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                if (values[i]) lua_pushstring(L, values[i]);
                else lua_pushnil(L);
                lua_rawseti(L, -2, i + 1);
            }
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                lua_pushstring(L, names[i]);
                lua_rawseti(L, -2, i + 1);
            }
            lua_call(L, 4, 1);
            stop = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != 0;
        };
        if (!protectedRun(L, body)) stop = true;
        lua_settop(L, top);
        return stop ? 1 : 0;
    };
    int rc;
    {
        InUse use(L, db->handle);
        rc = sqlite3_exec(db->handle, sql, row, &exec, nullptr);
    }
    unref(L, exec.func);
    unref(L, exec.data);
    lua_pushinteger(L, rc);
    return 1;
}

int dbPrepare(lua_State* L)
{
    Db* db = checkDb(L, 1);
    std::size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    if (prepareStmt(L, 1, db, sql, len, false)) return 1;
    InUse use(L, db->handle);
    lua_pushinteger(L, sqlite3_errcode(db->handle));
    lua_pushstring(L, sqlite3_errmsg(db->handle));
    return 3;
}

// db:rows/nrows/urows(sql, ...): one table argument binds by name, anything else by position.
template <RowForm form>
int dbRows(lua_State* L)
{
    Db* db = checkDb(L, 1);
    std::size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    const int top = lua_gettop(L);
    if (!prepareStmt(L, 1, db, sql, len, true)) {
        InUse use(L, db->handle);
        return luaL_error(L, "%s", sqlite3_errmsg(db->handle));
    }
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, -1));
    int rc = SQLITE_OK;
    {
        InUse use(L, s);  // a names table's metamethods may run
        if (top == 3 && lua_istable(L, 3)) rc = bindNames(L, s->vm, 3);
        else if (top > 2) rc = bindValues(L, s->vm, 3, top);
    }
    if (rc != SQLITE_OK) {
        {
            InUse use(L, s);
            lua_pushstring(L, sqlite3_errmsg(db->handle));
        }
        finalizeStmt(L, s);
        return lua_error(L);
    }
    pushIterator<form>(L);
    return 1;
}

int dbErrcode(lua_State* L)
{
    lua_pushinteger(L, sqlite3_errcode(checkDb(L, 1)->handle));
    return 1;
}

int dbErrmsg(lua_State* L)
{
    Db* db = checkDb(L, 1);
    InUse use(L, db->handle);  // the text is SQLite's until copied
    lua_pushstring(L, sqlite3_errmsg(db->handle));
    return 1;
}

int dbLastInsertRowid(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(checkDb(L, 1)->handle)));
    return 1;
}

int dbChanges(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_changes64(checkDb(L, 1)->handle)));
    return 1;
}

int dbTotalChanges(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_total_changes64(checkDb(L, 1)->handle)));
    return 1;
}

int dbInterrupt(lua_State* L)
{
    sqlite3_interrupt(checkDb(L, 1)->handle);
    return 0;
}

int dbCloseVm(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const bool hiddenOnly = lua_toboolean(L, 2) != 0;
    auto chosen = [db, hiddenOnly] {
        Stmt* s = db->stmts;
        while (s && hiddenOnly && !s->hidden) s = s->next;
        return s;
    };
    for (Stmt* s = chosen(); s; s = s->next)
        if (s->busy && (!hiddenOnly || s->hidden)) return luaL_error(L, "cannot finalize a running statement");
    // Finalizing may run hooks, which may finalize other statements: look again each time.
    while (Stmt* s = chosen()) finalizeStmt(L, s);
    return 0;
}

// Hooks: the callbacks SQLite calls, each running the script function held in the database.

// Runs hook `kind`'s function with the given extra arguments pushed by `push`; returns whether
// the call finished, with its first result (or nil) stored through `result`.
template <class Push>
bool callHook(Db* db, HookKind kind, Push push, bool* result, bool zeroIsYes = false)
{
    lua_State* L = InUse::stateOf(db->handle);
    if (!L) return true;  // not inside a call made through this module: the hook stays out of it
    const Hook& h = db->hooks[kind];
    const int top = lua_gettop(L);
    auto body = [&](lua_State* L) {
        pushRef(L, h.func);
        pushRef(L, h.data);
        const int extra = push(L);
        lua_call(L, 1 + extra, 1);
        if (result) *result = truthy(L, -1, zeroIsYes);
    };
    const bool ok = protectedRun(L, body);
    lua_settop(L, top);
    return ok;
}

int busyCallback(void* p, int tries)
{
    bool retry = false;
    // An error gives up waiting.
    if (!callHook(static_cast<Db*>(p), kBusy, [tries](lua_State* L) { lua_pushinteger(L, tries); return 1; }, &retry))
        return 0;
    return retry ? 1 : 0;
}

int progressCallback(void* p)
{
    bool stop = false;
    if (!callHook(static_cast<Db*>(p), kProgress, [](lua_State*) { return 0; }, &stop)) return 1;
    return stop ? 1 : 0;
}

int traceCallback(unsigned type, void* p, void*, void* x)
{
    if (type != SQLITE_TRACE_STMT) return 0;
    const char* sql = static_cast<const char*>(x);
    callHook(static_cast<Db*>(p), kTrace, [sql](lua_State* L) { lua_pushstring(L, sql); return 1; }, nullptr);
    return 0;
}

int commitCallback(void* p)
{
    bool veto = false;
    // An error turns the commit into a rollback.
    if (!callHook(static_cast<Db*>(p), kCommit, [](lua_State*) { return 0; }, &veto, true)) return 1;
    return veto ? 1 : 0;
}

void rollbackCallback(void* p)
{
    callHook(static_cast<Db*>(p), kRollback, [](lua_State*) { return 0; }, nullptr);
}

void updateCallback(void* p, int op, const char* dbName, const char* table, sqlite3_int64 rowid)
{
    callHook(static_cast<Db*>(p), kUpdate,
             [&](lua_State* L) {
                 lua_pushinteger(L, op);
                 lua_pushstring(L, dbName);
                 lua_pushstring(L, table);
                 lua_pushnumber(L, static_cast<lua_Number>(rowid));
                 return 4;
             },
             nullptr);
}

void installHook(Db* db, HookKind kind, bool on)
{
    sqlite3* h = db->handle;
    void* arg = on ? db : nullptr;
    switch (kind) {
    case kBusy: sqlite3_busy_handler(h, on ? busyCallback : nullptr, arg); break;
    case kProgress: break;  // needs its step count: set by the method
    case kTrace: sqlite3_trace_v2(h, on ? SQLITE_TRACE_STMT : 0, on ? traceCallback : nullptr, arg); break;
    case kCommit: sqlite3_commit_hook(h, on ? commitCallback : nullptr, arg); break;
    case kRollback: sqlite3_rollback_hook(h, on ? rollbackCallback : nullptr, arg); break;
    case kUpdate: sqlite3_update_hook(h, on ? updateCallback : nullptr, arg); break;
    default: break;
    }
}

// Takes off the hooks this database object put on its connection (a wrapper leaves the
// owner's in place).
void removeHooks(Db* db)
{
    sqlite3* h = db->handle;
    if (db->hooks[kBusy].set()) sqlite3_busy_handler(h, nullptr, nullptr);
    if (db->hooks[kProgress].set()) sqlite3_progress_handler(h, 0, nullptr, nullptr);
    if (db->hooks[kTrace].set()) sqlite3_trace_v2(h, 0, nullptr, nullptr);
    void* previous = sqlite3_commit_hook(h, nullptr, nullptr);
    if (previous && previous != db) sqlite3_commit_hook(h, commitCallback, previous);
    previous = sqlite3_rollback_hook(h, nullptr, nullptr);
    if (previous && previous != db) sqlite3_rollback_hook(h, rollbackCallback, previous);
    previous = sqlite3_update_hook(h, nullptr, nullptr);
    if (previous && previous != db) sqlite3_update_hook(h, updateCallback, previous);
}

// Stores hook `kind` from the arguments at funcIdx, funcIdx + 1; returns whether one is set.
bool setHook(lua_State* L, Db* db, HookKind kind, int funcIdx)
{
    Hook& h = db->hooks[kind];
    unref(L, h.func);
    unref(L, h.data);
    if (lua_isnoneornil(L, funcIdx)) return false;
    luaL_checktype(L, funcIdx, LUA_TFUNCTION);
    h.func = refAt(L, funcIdx);
    h.data = refAt(L, funcIdx + 1);
    return true;
}

template <HookKind kind>
int dbSetHook(lua_State* L)
{
    Db* db = checkDb(L, 1);
    installHook(db, kind, setHook(L, db, kind, 2));
    return 0;
}

int dbProgressHandler(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const int steps = toInt(luaL_optnumber(L, 2, 0));
    const bool on = setHook(L, db, kProgress, 3);
    sqlite3_progress_handler(db->handle, on ? steps : 0, on ? progressCallback : nullptr, on ? db : nullptr);
    return 0;
}

int dbBusyTimeout(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const int ms = toInt(luaL_checknumber(L, 2));
    setHook(L, db, kBusy, lua_gettop(L) + 1);  // drops any busy handler
    sqlite3_busy_timeout(db->handle, ms);
    return 0;
}

// ---- SQL functions written in script

// The Lua thread to run a record's script function on; null (with the reason as the call's
// error) when its database was closed or the call was not made through this module.
lua_State* functionState(sqlite3_context* call, Function* f)
{
    if (!f->db) {
        sqlite3_result_error(call, "the function's database was closed", -1);
        return nullptr;
    }
    lua_State* L = InUse::stateOf(f->db->handle);
    if (!L) sqlite3_result_error(call, "the function was called outside a script call", -1);
    return L;
}

// Runs the function record's script function `ref` with the context and the SQL arguments.
void callFunction(lua_State* L, sqlite3_context* call, int ref, int argc, sqlite3_value** argv)
{
    Function* f = static_cast<Function*>(sqlite3_user_data(call));
    Ctx* ctx = f->ctx;
    sqlite3_context* outer = ctx->call;
    ctx->call = call;
    const int top = lua_gettop(L);
    auto body = [&](lua_State* L) {
        pushRef(L, ref);
        pushRef(L, f->ctxRef);
        luaL_checkstack(L, argc, "too many arguments to an SQL function");
        for (int i = 0; i < argc; ++i) pushValue(L, argv[i]);
        lua_call(L, argc + 1, 0);
    };
    if (!protectedRun(L, body)) {
        std::size_t len = 0;
        const char* message = lua_tolstring(L, -1, &len);
        if (message) sqlite3_result_error(call, message, static_cast<int>(std::min<std::size_t>(len, INT32_MAX)));
        else sqlite3_result_error(call, errorText(L), -1);
    }
    lua_settop(L, top);
    ctx->call = outer;
}

void scalarCallback(sqlite3_context* call, int argc, sqlite3_value** argv)
{
    Function* f = static_cast<Function*>(sqlite3_user_data(call));
    if (lua_State* L = functionState(call, f)) callFunction(L, call, f->func, argc, argv);
}

void stepCallback(sqlite3_context* call, int argc, sqlite3_value** argv)
{
    auto* state = static_cast<AggregateState*>(sqlite3_aggregate_context(call, sizeof(AggregateState)));
    if (!state) {
        sqlite3_result_error_nomem(call);
        return;
    }
    ++state->steps;
    Function* f = static_cast<Function*>(sqlite3_user_data(call));
    if (lua_State* L = functionState(call, f)) callFunction(L, call, f->func, argc, argv);
}

void finalCallback(sqlite3_context* call)
{
    Function* f = static_cast<Function*>(sqlite3_user_data(call));
    lua_State* L = functionState(call, f);
    if (!L) return;
    callFunction(L, call, f->final, 0, nullptr);
    auto* state = static_cast<AggregateState*>(sqlite3_aggregate_context(call, 0));
    if (state && state->dataRef) {
        luaL_unref(L, LUA_REGISTRYINDEX, state->dataRef);
        state->dataRef = 0;
    }
}

int collationCallback(void* p, int n1, const void* s1, int n2, const void* s2)
{
    Function* f = static_cast<Function*>(p);
    lua_State* L = f->db ? InUse::stateOf(f->db->handle) : nullptr;
    if (!L) return 0;
    const int top = lua_gettop(L);
    int order = 0;
    auto body = [&](lua_State* L) {
        pushRef(L, f->func);
        lua_pushlstring(L, static_cast<const char*>(s1), static_cast<std::size_t>(n1));
        lua_pushlstring(L, static_cast<const char*>(s2), static_cast<std::size_t>(n2));
        lua_call(L, 2, 1);
        const lua_Number r = lua_tonumber(L, -1);
        order = r < 0 ? -1 : r > 0 ? 1 : 0;
    };
    protectedRun(L, body);  // an error compares equal
    lua_settop(L, top);
    return order;
}

Function* newFunction(lua_State* L, Db* db, Function::Kind kind, const char* name, int nargs)
{
    Function* f = new Function();
    f->kind = kind;
    f->name = name;
    f->nargs = nargs;
    if (kind != Function::kCollation) {
        f->ctx = static_cast<Ctx*>(lua_newuserdata(L, sizeof(Ctx)));
        new (f->ctx) Ctx();
        f->ctx->function = f;
        luaL_getmetatable(L, kCtxMeta);
        lua_setmetatable(L, -2);
        f->ctxRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    f->db = db;
    linkFirst(db->functions, f);
    return f;
}

int dbCreateFunction(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const int nargs = toInt(luaL_checknumber(L, 3));
    luaL_checktype(L, 4, LUA_TFUNCTION);
    Function* f = newFunction(L, db, Function::kScalar, name, nargs);
    f->func = refAt(L, 4);
    f->data = refAt(L, 5);
    InUse use(L, db->handle);  // a record replaced or refused is destroyed right away
    const int rc = sqlite3_create_function_v2(db->handle, name, nargs, SQLITE_UTF8, f, scalarCallback, nullptr,
                                              nullptr, destroyFunction);
    lua_pushboolean(L, rc == SQLITE_OK);
    return 1;
}

int dbCreateAggregate(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const char* name = luaL_checkstring(L, 2);
    const int nargs = toInt(luaL_checknumber(L, 3));
    luaL_checktype(L, 4, LUA_TFUNCTION);
    luaL_checktype(L, 5, LUA_TFUNCTION);
    Function* f = newFunction(L, db, Function::kAggregate, name, nargs);
    f->func = refAt(L, 4);
    f->final = refAt(L, 5);
    f->data = refAt(L, 6);
    InUse use(L, db->handle);
    const int rc = sqlite3_create_function_v2(db->handle, name, nargs, SQLITE_UTF8, f, nullptr, stepCallback,
                                              finalCallback, destroyFunction);
    lua_pushboolean(L, rc == SQLITE_OK);
    return 1;
}

int dbCreateCollation(lua_State* L)
{
    Db* db = checkDb(L, 1);
    const char* name = luaL_checkstring(L, 2);
    luaL_checktype(L, 3, LUA_TFUNCTION);
    Function* f = newFunction(L, db, Function::kCollation, name, 0);
    f->func = refAt(L, 3);
    // Unlike functions, a collation SQLite refuses (e.g. while statements run) is not destroyed
    // by SQLite.
    InUse use(L, db->handle);
    if (sqlite3_create_collation_v2(db->handle, name, SQLITE_UTF8, f, collationCallback, destroyFunction) != SQLITE_OK)
        destroyFunction(f);
    return 0;
}

int dbLoadExtension(lua_State* L)
{
    checkDb(L, 1);
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "loading native extensions is not supported in this build");
    return 2;
}

int dbFilename(lua_State* L)
{
    Db* db = checkDb(L, 1);
    InUse use(L, db->handle);
    const char* name = sqlite3_db_filename(db->handle, luaL_checkstring(L, 2));
    if (name) lua_pushstring(L, name);
    else lua_pushnil(L);  // no such schema
    return 1;
}

int dbGetPtr(lua_State* L)
{
    lua_pushlightuserdata(L, checkDb(L, 1)->handle);
    return 1;
}

// ---- statement methods

int stmtStep(lua_State* L)
{
    Stmt* s = checkIdleStmt(L, 1, "step");
    lua_pushinteger(L, stepStmt(L, s));
    return 1;
}

int stmtReset(lua_State* L)
{
    Stmt* s = checkIdleStmt(L, 1, "reset");
    lua_pushinteger(L, resetStmt(L, s));
    return 1;
}

int stmtFinalize(lua_State* L)
{
    Stmt* s = toStmt(L, 1);
    if (!s->vm) return luaL_error(L, "attempt to use a finalized sqlite3 statement");
    if (s->busy) return luaL_error(L, "cannot finalize a running statement");
    lua_pushinteger(L, finalizeStmt(L, s));
    return 1;
}

// A busy statement is referenced by the call that made it busy, so is never collected.
int stmtGc(lua_State* L)
{
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, 1));
    if (s->vm && !s->busy) finalizeStmt(L, s);
    return 0;
}

int stmtToString(lua_State* L)
{
    Stmt* s = toStmt(L, 1);
    if (s->vm) lua_pushfstring(L, "sqlite statement (%p)", static_cast<void*>(s));
    else lua_pushliteral(L, "sqlite statement (finalized)");
    return 1;
}

int stmtIsOpen(lua_State* L)
{
    Stmt* s = toStmt(L, 1);
    lua_pushboolean(L, s->vm != nullptr && usable(s->db));
    return 1;
}

int stmtColumns(lua_State* L)
{
    lua_pushinteger(L, sqlite3_column_count(checkStmt(L, 1)->vm));
    return 1;
}

int stmtBind(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    const int n = toInt(luaL_checknumber(L, 2));
    lua_pushinteger(L, bindValue(L, s->vm, n, 3));
    return 1;
}

int stmtBindBlob(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    const int n = toInt(luaL_checknumber(L, 2));
    std::size_t len;
    const char* blob = luaL_checklstring(L, 3, &len);
    lua_pushinteger(L, sqlite3_bind_blob64(s->vm, n, blob, len, SQLITE_TRANSIENT));
    return 1;
}

int stmtBindValues(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    lua_pushinteger(L, bindValues(L, s->vm, 2, lua_gettop(L)));
    return 1;
}

int stmtBindNames(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    InUse use(L, s);  // the table's metamethods may run
    lua_pushinteger(L, bindNames(L, s->vm, 2));
    return 1;
}

int stmtBindParameterCount(lua_State* L)
{
    lua_pushinteger(L, sqlite3_bind_parameter_count(checkStmt(L, 1)->vm));
    return 1;
}

int stmtBindParameterName(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const char* name = sqlite3_bind_parameter_name(s->vm, toInt(luaL_checknumber(L, 2)));
    if (!name || name[0] == '?') lua_pushnil(L);  // nameless or out of range
    else lua_pushstring(L, name);
    return 1;
}

int checkColumn(lua_State* L, Stmt* s, int idx)
{
    const int n = toInt(luaL_checknumber(L, idx));
    if (n < 0 || n >= sqlite3_column_count(s->vm)) luaL_argerror(L, idx, "column index out of range");
    return n;
}

int stmtGetValue(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = checkColumn(L, s, 2);
    if (sqlite3_data_count(s->vm) == 0) lua_pushnil(L);
    else pushColumn(L, s->vm, n);
    return 1;
}

int stmtGetValues(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = sqlite3_column_count(s->vm);
    const bool row = sqlite3_data_count(s->vm) != 0;
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        if (row) pushColumn(L, s->vm, i);
        else lua_pushnil(L);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int stmtGetUvalues(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = sqlite3_column_count(s->vm);
    const bool row = sqlite3_data_count(s->vm) != 0;
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) {
        if (row) pushColumn(L, s->vm, i);
        else lua_pushnil(L);
    }
    return n;
}

int stmtGetNamedValues(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = sqlite3_column_count(s->vm);
    const bool row = sqlite3_data_count(s->vm) != 0;
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(s->vm, i));
        if (row) pushColumn(L, s->vm, i);
        else lua_pushnil(L);
        lua_rawset(L, -3);
    }
    return 1;
}

// Column names or declared types, as one table, separate results, or keyed by column name.
// Like the values above, they are read while the statement is busy: what SQLite hands out lives
// only as long as the statement, and finalizers may run at any allocation.
const char* columnName(sqlite3_stmt* vm, int i) { return sqlite3_column_name(vm, i); }
const char* columnDeclType(sqlite3_stmt* vm, int i) { return sqlite3_column_decltype(vm, i); }

template <const char* (*get)(sqlite3_stmt*, int)>
int stmtGetOne(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const char* text = get(s->vm, checkColumn(L, s, 2));
    if (text) lua_pushstring(L, text);
    else lua_pushnil(L);
    return 1;
}

template <const char* (*get)(sqlite3_stmt*, int)>
int stmtGetTable(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = sqlite3_column_count(s->vm);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        const char* text = get(s->vm, i);
        if (text) lua_pushstring(L, text);
        else lua_pushnil(L);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

template <const char* (*get)(sqlite3_stmt*, int)>
int stmtGetList(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = sqlite3_column_count(s->vm);
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i) {
        const char* text = get(s->vm, i);
        if (text) lua_pushstring(L, text);
        else lua_pushnil(L);
    }
    return n;
}

int stmtGetNamedTypes(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = sqlite3_column_count(s->vm);
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        const char* type = sqlite3_column_decltype(s->vm, i);
        if (!type) continue;
        lua_pushstring(L, sqlite3_column_name(s->vm, i));
        lua_pushstring(L, type);
        lua_rawset(L, -3);
    }
    return 1;
}

template <RowForm form>
int stmtRows(lua_State* L)
{
    checkStmt(L, 1);
    lua_settop(L, 1);
    pushIterator<form>(L);
    return 1;
}

int stmtLastInsertRowid(lua_State* L)
{
    Stmt* s = checkStmt(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(s->db->handle)));
    return 1;
}

// ---- backups

// Each backup is in the lists of both its databases, linked through the entry for its role.
Backup::Role roleOf(const Backup* b, const Db* db)
{
    return b->dbs[Backup::kTarget] == db ? Backup::kTarget : Backup::kSource;
}

void linkBackup(Backup* b, Backup::Role role)
{
    Db* db = b->dbs[role];
    b->links[role].prev = nullptr;
    b->links[role].next = db->backups;
    if (db->backups) db->backups->links[roleOf(db->backups, db)].prev = b;
    db->backups = b;
}

void unlinkBackup(Backup* b, Backup::Role role)
{
    Db* db = b->dbs[role];
    auto& link = b->links[role];
    if (link.prev) link.prev->links[roleOf(link.prev, db)].next = link.next;
    else db->backups = link.next;
    if (link.next) link.next->links[roleOf(link.next, db)].prev = link.prev;
    link.prev = link.next = nullptr;
}

void finishBackup(lua_State* L, Backup* b, int* rcOut)
{
    int rc;
    {
        InUse target(L, b->dbs[Backup::kTarget]->handle);
        InUse source(L, b->dbs[Backup::kSource]->handle);
        rc = sqlite3_backup_finish(b->handle);
    }
    b->handle = nullptr;
    for (Backup::Role role : {Backup::kTarget, Backup::kSource}) {
        unlinkBackup(b, role);
        b->dbs[role] = nullptr;
    }
    for (int& ref : b->refs) unref(L, ref);  // last: the databases may be collected from here on
    if (rcOut) *rcOut = rc;
}

int backupInit(lua_State* L)
{
    Db* target = checkDb(L, 1);
    const char* targetName = luaL_checkstring(L, 2);
    Db* source = checkDb(L, 3);
    const char* sourceName = luaL_checkstring(L, 4);
    sqlite3_backup* handle = sqlite3_backup_init(target->handle, targetName, source->handle, sourceName);
    if (!handle) return 0;
    Backup* b = static_cast<Backup*>(lua_newuserdata(L, sizeof(Backup)));
    new (b) Backup();
    luaL_getmetatable(L, kBackupMeta);
    lua_setmetatable(L, -2);
    b->handle = handle;
    b->dbs[Backup::kTarget] = target;
    b->dbs[Backup::kSource] = source;
    b->refs[Backup::kTarget] = refAt(L, 1);
    b->refs[Backup::kSource] = refAt(L, 3);
    linkBackup(b, Backup::kTarget);
    linkBackup(b, Backup::kSource);
    return 1;
}

// The step may wait on a lock and run either database's busy handler, which must not finish
// or step the backup under SQLite.
int backupStep(lua_State* L)
{
    Backup* b = checkIdleBackup(L, 1, "step");
    const int pages = toInt(luaL_optnumber(L, 2, -1));
    InUse target(L, b->dbs[Backup::kTarget]->handle, &b->busy);
    InUse source(L, b->dbs[Backup::kSource]->handle);
    lua_pushinteger(L, sqlite3_backup_step(b->handle, pages));
    return 1;
}

int backupRemaining(lua_State* L)
{
    lua_pushinteger(L, sqlite3_backup_remaining(checkBackup(L, 1)->handle));
    return 1;
}

int backupPagecount(lua_State* L)
{
    lua_pushinteger(L, sqlite3_backup_pagecount(checkBackup(L, 1)->handle));
    return 1;
}

int backupFinish(lua_State* L)
{
    Backup* b = checkIdleBackup(L, 1, "finish");
    int rc = SQLITE_OK;
    finishBackup(L, b, &rc);
    lua_pushinteger(L, rc);
    return 1;
}

// Like a statement, a busy backup is referenced by its call and never collected.
int backupGc(lua_State* L)
{
    Backup* b = static_cast<Backup*>(lua_touserdata(L, 1));
    if (b->handle) finishBackup(L, b, nullptr);
    return 0;
}

// ---- function context methods

int ctxResult(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    switch (lua_type(L, 2)) {
    case LUA_TNUMBER: sqlite3_result_double(c->call, lua_tonumber(L, 2)); break;
    case LUA_TSTRING: {
        std::size_t len;
        const char* s = lua_tolstring(L, 2, &len);
        sqlite3_result_text64(c->call, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case LUA_TNIL:
    case LUA_TNONE: sqlite3_result_null(c->call); break;
    default: return luaL_argerror(L, 2, lua_pushfstring(L, "cannot return a %s value", luaL_typename(L, 2)));
    }
    return 0;
}

int ctxResultNull(lua_State* L)
{
    sqlite3_result_null(checkCtx(L, 1)->call);
    return 0;
}

int ctxResultNumber(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    sqlite3_result_double(c->call, luaL_checknumber(L, 2));
    return 0;
}

int ctxResultInt(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    sqlite3_result_int64(c->call, toInt64(luaL_checknumber(L, 2)));
    return 0;
}

int ctxResultText(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    std::size_t len;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_text64(c->call, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
}

int ctxResultBlob(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    std::size_t len;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_blob64(c->call, s, len, SQLITE_TRANSIENT);
    return 0;
}

int ctxResultError(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    std::size_t len;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_error(c->call, s, static_cast<int>(std::min<std::size_t>(len, INT32_MAX)));
    return 0;
}

int ctxUserData(lua_State* L)
{
    Ctx* c = checkCtx(L, 1);
    pushRef(L, c->function->data);
    return 1;
}

AggregateState* aggregateState(lua_State* L, Ctx* c, bool create)
{
    if (c->function->kind != Function::kAggregate) luaL_error(L, "not an aggregate's context");
    auto* state = static_cast<AggregateState*>(sqlite3_aggregate_context(c->call, create ? sizeof(AggregateState) : 0));
    if (create && !state) luaL_error(L, "out of memory");
    return state;
}

int ctxAggregateCount(lua_State* L)
{
    AggregateState* state = aggregateState(L, checkCtx(L, 1), false);
    lua_pushnumber(L, state ? static_cast<lua_Number>(state->steps) : 0);
    return 1;
}

int ctxGetAggregateData(lua_State* L)
{
    AggregateState* state = aggregateState(L, checkCtx(L, 1), false);
    pushRef(L, state && state->dataRef ? state->dataRef : LUA_NOREF);
    return 1;
}

int ctxSetAggregateData(lua_State* L)
{
    AggregateState* state = aggregateState(L, checkCtx(L, 1), true);
    lua_settop(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (state->dataRef) luaL_unref(L, LUA_REGISTRYINDEX, state->dataRef);
    state->dataRef = ref == LUA_REFNIL ? 0 : ref;
    return 0;
}

int ctxToString(lua_State* L)
{
    lua_pushfstring(L, "sqlite function context (%p)", lua_touserdata(L, 1));
    return 1;
}

// ---- module functions

Db* newDb(lua_State* L)
{
    Db* db = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    new (db) Db();
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    return db;
}

int openWith(lua_State* L, const char* filename, int flags)
{
    Db* db = newDb(L);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(filename, &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, handle ? sqlite3_errcode(handle) : rc);
        lua_pushstring(L, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return 3;
    }
    db->handle = handle;
    db->serial = registerConnection(handle);
    return 1;
}

int moduleOpen(lua_State* L)
{
    const char* filename = luaL_checkstring(L, 1);
    const int flags = toInt(luaL_optnumber(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    return openWith(L, filename, flags);
}

int moduleOpenMemory(lua_State* L)
{
    return openWith(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

int moduleOpenPtr(lua_State* L)
{
    if (!lua_islightuserdata(L, 1)) return luaL_argerror(L, 1, "database pointer expected (from db:get_ptr())");
    sqlite3* handle = static_cast<sqlite3*>(lua_touserdata(L, 1));
    const std::uint64_t serial = connectionSerial(handle);
    if (!serial) return luaL_argerror(L, 1, "not an open database connection");
    Db* db = newDb(L);
    db->handle = handle;
    db->owned = false;
    db->serial = serial;
    return 1;
}

int moduleVersion(lua_State* L)
{
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

int moduleLversion(lua_State* L)
{
    lua_pushstring(L, kVersion);
    return 1;
}

int moduleComplete(lua_State* L)
{
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)) != 0);
    return 1;
}

int moduleTempDirectory(lua_State* L)
{
    const bool set = lua_gettop(L) > 0;
    char* previous = sqlite3_temp_directory;
    if (previous) lua_pushstring(L, previous);
    else lua_pushnil(L);
    if (set) {
        const char* dir = lua_isnil(L, 1) ? nullptr : luaL_checkstring(L, 1);
        char* copy = dir ? sqlite3_mprintf("%s", dir) : nullptr;
        if (dir && !copy) return luaL_error(L, "out of memory");
        sqlite3_temp_directory = copy;
        sqlite3_free(previous);
    }
    return 1;
}

void newMetatable(lua_State* L, const char* name, const luaL_Reg* methods)
{
    luaL_newmetatable(L, name);
    luaL_register(L, nullptr, methods);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

const luaL_Reg kDbMethods[] = {
    {"close", dbClose},
    {"isopen", dbIsOpen},
    {"exec", dbExec},
    {"execute", dbExec},
    {"prepare", dbPrepare},
    {"rows", dbRows<kArray>},
    {"nrows", dbRows<kNamed>},
    {"urows", dbRows<kValues>},
    {"errcode", dbErrcode},
    {"error_code", dbErrcode},
    {"errmsg", dbErrmsg},
    {"error_message", dbErrmsg},
    {"last_insert_rowid", dbLastInsertRowid},
    {"changes", dbChanges},
    {"total_changes", dbTotalChanges},
    {"interrupt", dbInterrupt},
    {"close_vm", dbCloseVm},
    {"busy_handler", dbSetHook<kBusy>},
    {"busy_timeout", dbBusyTimeout},
    {"progress_handler", dbProgressHandler},
    {"trace", dbSetHook<kTrace>},
    {"commit_hook", dbSetHook<kCommit>},
    {"rollback_hook", dbSetHook<kRollback>},
    {"update_hook", dbSetHook<kUpdate>},
    {"create_function", dbCreateFunction},
    {"create_aggregate", dbCreateAggregate},
    {"create_collation", dbCreateCollation},
    {"load_extension", dbLoadExtension},
    {"db_filename", dbFilename},
    {"get_ptr", dbGetPtr},
    {"__gc", dbGc},
    {"__tostring", dbToString},
    {nullptr, nullptr},
};

const luaL_Reg kStmtMethods[] = {
    {"step", stmtStep},
    {"reset", stmtReset},
    {"finalize", stmtFinalize},
    {"isopen", stmtIsOpen},
    {"columns", stmtColumns},
    {"bind", stmtBind},
    {"bind_blob", stmtBindBlob},
    {"bind_values", stmtBindValues},
    {"bind_names", stmtBindNames},
    {"bind_parameter_count", stmtBindParameterCount},
    {"bind_parameter_name", stmtBindParameterName},
    {"get_value", stmtGetValue},
    {"data", stmtGetValue},
    {"get_values", stmtGetValues},
    {"idata", stmtGetValues},
    {"get_uvalues", stmtGetUvalues},
    {"get_named_values", stmtGetNamedValues},
    {"get_name", stmtGetOne<columnName>},
    {"get_names", stmtGetTable<columnName>},
    {"inames", stmtGetTable<columnName>},
    {"get_unames", stmtGetList<columnName>},
    {"get_type", stmtGetOne<columnDeclType>},
    {"type", stmtGetOne<columnDeclType>},
    {"get_types", stmtGetTable<columnDeclType>},
    {"itypes", stmtGetTable<columnDeclType>},
    {"get_utypes", stmtGetList<columnDeclType>},
    {"get_named_types", stmtGetNamedTypes},
    {"rows", stmtRows<kArray>},
    {"nrows", stmtRows<kNamed>},
    {"urows", stmtRows<kValues>},
    {"last_insert_rowid", stmtLastInsertRowid},
    {"__gc", stmtGc},
    {"__tostring", stmtToString},
    {nullptr, nullptr},
};

const luaL_Reg kBackupMethods[] = {
    {"step", backupStep},
    {"remaining", backupRemaining},
    {"pagecount", backupPagecount},
    {"finish", backupFinish},
    {"__gc", backupGc},
    {nullptr, nullptr},
};

const luaL_Reg kCtxMethods[] = {
    {"result", ctxResult},
    {"result_null", ctxResultNull},
    {"result_number", ctxResultNumber},
    {"result_double", ctxResultNumber},
    {"result_int", ctxResultInt},
    {"result_text", ctxResultText},
    {"result_blob", ctxResultBlob},
    {"result_error", ctxResultError},
    {"user_data", ctxUserData},
    {"aggregate_count", ctxAggregateCount},
    {"get_aggregate_data", ctxGetAggregateData},
    {"set_aggregate_data", ctxSetAggregateData},
    {"__tostring", ctxToString},
    {nullptr, nullptr},
};

const luaL_Reg kModuleFunctions[] = {
    {"version", moduleVersion},
    {"lversion", moduleLversion},
    {"complete", moduleComplete},
    {"open", moduleOpen},
    {"open_memory", moduleOpenMemory},
    {"open_ptr", moduleOpenPtr},
    {"backup_init", backupInit},
    {"temp_directory", moduleTempDirectory},
    {nullptr, nullptr},
};

struct Constant {
    const char* name;
    int value;
};

const Constant kConstants[] = {
    // result codes
    {"OK", SQLITE_OK}, {"ERROR", SQLITE_ERROR}, {"INTERNAL", SQLITE_INTERNAL}, {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT}, {"BUSY", SQLITE_BUSY}, {"LOCKED", SQLITE_LOCKED}, {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY}, {"INTERRUPT", SQLITE_INTERRUPT}, {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT}, {"NOTFOUND", SQLITE_NOTFOUND}, {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN}, {"PROTOCOL", SQLITE_PROTOCOL}, {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA}, {"TOOBIG", SQLITE_TOOBIG}, {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH}, {"MISUSE", SQLITE_MISUSE}, {"NOLFS", SQLITE_NOLFS}, {"AUTH", SQLITE_AUTH},
    {"FORMAT", SQLITE_FORMAT}, {"RANGE", SQLITE_RANGE}, {"NOTADB", SQLITE_NOTADB}, {"NOTICE", SQLITE_NOTICE},
    {"WARNING", SQLITE_WARNING}, {"ROW", SQLITE_ROW}, {"DONE", SQLITE_DONE},
    // authorizer action codes (INSERT, UPDATE and DELETE are the update hook's operations)
    {"CREATE_INDEX", SQLITE_CREATE_INDEX}, {"CREATE_TABLE", SQLITE_CREATE_TABLE},
    {"CREATE_TEMP_INDEX", SQLITE_CREATE_TEMP_INDEX}, {"CREATE_TEMP_TABLE", SQLITE_CREATE_TEMP_TABLE},
    {"CREATE_TEMP_TRIGGER", SQLITE_CREATE_TEMP_TRIGGER}, {"CREATE_TEMP_VIEW", SQLITE_CREATE_TEMP_VIEW},
    {"CREATE_TRIGGER", SQLITE_CREATE_TRIGGER}, {"CREATE_VIEW", SQLITE_CREATE_VIEW}, {"DELETE", SQLITE_DELETE},
    {"DROP_INDEX", SQLITE_DROP_INDEX}, {"DROP_TABLE", SQLITE_DROP_TABLE},
    {"DROP_TEMP_INDEX", SQLITE_DROP_TEMP_INDEX}, {"DROP_TEMP_TABLE", SQLITE_DROP_TEMP_TABLE},
    {"DROP_TEMP_TRIGGER", SQLITE_DROP_TEMP_TRIGGER}, {"DROP_TEMP_VIEW", SQLITE_DROP_TEMP_VIEW},
    {"DROP_TRIGGER", SQLITE_DROP_TRIGGER}, {"DROP_VIEW", SQLITE_DROP_VIEW}, {"INSERT", SQLITE_INSERT},
    {"PRAGMA", SQLITE_PRAGMA}, {"READ", SQLITE_READ}, {"SELECT", SQLITE_SELECT},
    {"TRANSACTION", SQLITE_TRANSACTION}, {"UPDATE", SQLITE_UPDATE}, {"ATTACH", SQLITE_ATTACH},
    {"DETACH", SQLITE_DETACH}, {"ALTER_TABLE", SQLITE_ALTER_TABLE}, {"REINDEX", SQLITE_REINDEX},
    {"ANALYZE", SQLITE_ANALYZE}, {"CREATE_VTABLE", SQLITE_CREATE_VTABLE},
    {"DROP_VTABLE", SQLITE_DROP_VTABLE}, {"FUNCTION", SQLITE_FUNCTION}, {"SAVEPOINT", SQLITE_SAVEPOINT},
    // open flags
    {"OPEN_READONLY", SQLITE_OPEN_READONLY}, {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE}, {"OPEN_URI", SQLITE_OPEN_URI}, {"OPEN_MEMORY", SQLITE_OPEN_MEMORY},
    {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX}, {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE}, {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

}  // namespace

extern "C" int luaopen_lsqlite3(lua_State* L)
{
    newMetatable(L, kDbMeta, kDbMethods);
    newMetatable(L, kStmtMeta, kStmtMethods);
    newMetatable(L, kBackupMeta, kBackupMethods);
    newMetatable(L, kCtxMeta, kCtxMethods);
    lua_createtable(L, 0, sizeof kConstants / sizeof kConstants[0] + 8);
    luaL_register(L, nullptr, kModuleFunctions);
    for (const Constant& c : kConstants) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, -2, c.name);
    }
    return 1;
}
