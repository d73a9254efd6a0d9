#include "lsqlite3.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Value mapping (Lua 5.1 numbers are doubles): INTEGER and REAL columns come back as numbers,
// TEXT and BLOB as strings of their full byte length, NULL as nil. Numbers are bound as REAL,
// strings as TEXT (bind_blob for a BLOB), booleans as 1/0, nil as NULL. exec's row callback gets
// SQLite's text form of every value, with NULL as nil.
//
// Object model. Script code may run almost anywhere inside this module: any allocation may run a
// finalizer or a whole collection, and SQLite calls back into scripts (functions, hooks,
// handlers). So nothing the module keeps lives in script memory:
// - Records. Connections, databases (the one that opened a connection owns it; an open_ptr
//   wrapper shares it), statements, backups and SQL functions are records on the C++ heap, each
//   counted. A record is freed when its last reference goes, and never before it was closed,
//   finalized or finished, so freeing runs no SQLite call and no script.
// - References. A script object (userdata) holds one on its record. A database holds one on its
//   connection; its lists hold one on each open statement, each unfinished backup to or from it
//   and each function it made; an open statement holds one on its database, an unfinished backup
//   on both of its. SQLite holds one on each function it has registered (its destroy callback
//   drops it), a function context on its function. A call in progress holds one on each record
//   it works on, and so does a statement being finalized or a backup being finished.
// - Calls in progress. A call into SQLite that may call back, or the module's own work on what
//   SQLite hands out, is on its thread's chain of calls (InUse) and marks its statement or backup
//   busy. A callback runs on the Lua thread of the innermost call on its connection. A connection
//   with a call in progress is not closed; a busy statement is not stepped, reset or finalized,
//   a busy backup not stepped or finished: each raises a script error.
// - Between its checks and its call into SQLite an entry point may still run script code (an
//   allocation, a metamethod). It makes its allocations first and checks its objects again just
//   before it touches SQLite; a database closed meanwhile raises "closed" like any later use.
// - Finalizers. A script object's __gc closes, finalizes or finishes its record when nothing is
//   using it, then drops its reference. One that finds its record in use hands the reference to
//   a fresh script object, so the work waits for a collection after the call has ended.
// - Closing. Closing a database finalizes its statements, finishes its backups and takes its hooks
//   and functions off the connection. Closing an owner first does so for every wrapper of its
//   connection too, whoever made their objects, then closes the connection; a wrapper's script
//   values go with its own close or __gc (it may belong to another Lua state). Any later use of
//   those objects raises a script error.
// - Every record is on one process-wide list that is never destroyed, so a process that exits
//   without closing leaves nothing a leak checker calls lost. The list's lock also guards what
//   other threads reach: open_ptr's look-up and lsqlite3_stop_all's interrupt (its flag is an
//   atomic). Otherwise the objects of one connection are used by one thread at a time.

namespace {

const char kVersion[] = "0.9.6";
const char kDbMeta[] = "sqlite3 database";
const char kStmtMeta[] = "sqlite3 statement";
const char kBackupMeta[] = "sqlite3 backup";
const char kCtxMeta[] = "sqlite3 function context";

// ---- records

struct Record {
    enum Kind : unsigned char { kConnection, kDatabase, kStatement, kBackup, kFunction };
    explicit Record(Kind k) : kind(k) {}
    virtual ~Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    const Kind kind;
    int refs = 1;  // the maker's, handed on to whoever keeps the record
    Record* prevLive = nullptr;
    Record* nextLive = nullptr;
};

struct LiveList {
    std::mutex mutex;
    Record* head = nullptr;
};

LiveList& liveList()
{
    static LiveList* list = new LiveList();
    return *list;
}

void unlinkLive(LiveList& live, Record* r)
{
    if (r->prevLive) r->prevLive->nextLive = r->nextLive;
    else live.head = r->nextLive;
    if (r->nextLive) r->nextLive->prevLive = r->prevLive;
}

// Makes a record and puts it on the list of live records.
template <class T, class... Args>
T* make(Args&&... args)
{
    T* r = new T(std::forward<Args>(args)...);
    LiveList& live = liveList();
    std::lock_guard<std::mutex> lock(live.mutex);
    r->nextLive = live.head;
    if (live.head) live.head->prevLive = r;
    live.head = r;
    return r;
}

template <class T>
T* retain(T* r)
{
    ++r->refs;
    return r;
}

void release(Record* r)
{
    if (!r || --r->refs != 0) return;
    {
        LiveList& live = liveList();
        std::lock_guard<std::mutex> lock(live.mutex);
        unlinkLive(live, r);
    }
    delete r;
}

// A reference for a scope.
template <class T>
class Held {
public:
    explicit Held(T* r) : r_(retain(r)) {}
    ~Held() { release(r_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    T* r_;
};

struct Database;
struct Statement;
struct Backup;
struct Function;

enum HookKind { kBusy, kProgress, kTrace, kCommit, kRollback, kUpdate, kHookCount };

// A connection opened by the module, shared by the database that opened it (its owner) and the
// wrappers open_ptr made for it, which may live on other threads: its references, open flag and
// list of databases change under the list's lock.
struct Connection : Record {
    explicit Connection(sqlite3* h) : Record(kConnection), handle(h) {}

    sqlite3* const handle;
    std::atomic<bool> open{true};           // false from the start of its owner's close
    Database* databases = nullptr;          // its owner and wrappers
    Database* hookOwner[kHookCount] = {};   // the database whose script function each hook runs
};

// The open connection `handle`, with a reference for the caller; null when the module has none.
Connection* findOpenConnection(const void* handle)
{
    LiveList& live = liveList();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (Record* r = live.head; r; r = r->nextLive) {
        if (r->kind != Record::kConnection) continue;
        auto* conn = static_cast<Connection*>(r);
        if (conn->handle == handle && conn->open) return retain(conn);
    }
    return nullptr;
}

void releaseConnection(Connection* conn)
{
    {
        LiveList& live = liveList();
        std::lock_guard<std::mutex> lock(live.mutex);
        if (--conn->refs != 0) return;
        unlinkLive(live, conn);
    }
    delete conn;
}

void markClosed(Connection* conn)
{
    std::lock_guard<std::mutex> lock(liveList().mutex);
    conn->open = false;
}

}  // namespace

namespace {

// Set for good by lsqlite3_stop_all: every call that would run a statement answers
// SQLITE_INTERRUPT instead, as an interrupted statement does.
std::atomic<bool> s_stopped{false};

bool stopped() { return s_stopped.load(std::memory_order_relaxed); }

}  // namespace

void lsqlite3_stop_all()
{
    s_stopped = true;
    // Ends what every open connection is running. A connection is marked closed under the
    // lock before it is closed.
    LiveList& live = liveList();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (Record* r = live.head; r; r = r->nextLive) {
        if (r->kind != Record::kConnection) continue;
        auto* conn = static_cast<Connection*>(r);
        if (conn->open) sqlite3_interrupt(conn->handle);
    }
}

namespace {

// A script callback and the value passed along with it, both held in the registry.
struct Hook {
    int func = LUA_NOREF;
    int data = LUA_NOREF;
    bool set() const { return func != LUA_NOREF; }
};

// A database object: the owner of its connection, or an open_ptr wrapper sharing it.
struct Database : Record {
    Database(Connection* c, bool isOwner) : Record(kDatabase), conn(c), owner(isOwner)
    {
        std::lock_guard<std::mutex> lock(liveList().mutex);
        nextOnConnection = conn->databases;
        if (conn->databases) conn->databases->prevOnConnection = this;
        conn->databases = this;
    }
    ~Database() override
    {
        {
            std::lock_guard<std::mutex> lock(liveList().mutex);
            if (prevOnConnection) prevOnConnection->nextOnConnection = nextOnConnection;
            else conn->databases = nextOnConnection;
            if (nextOnConnection) nextOnConnection->prevOnConnection = prevOnConnection;
        }
        releaseConnection(conn);
    }

    Connection* const conn;      // counted
    const bool owner;
    bool closed = false;         // its close ran: nothing of it is left on the connection
    Hook hooks[kHookCount];
    Statement* stmts = nullptr;      // open statements made through it
    Backup* backups = nullptr;       // unfinished backups to or from it
    Function* functions = nullptr;   // functions and collations it made, with their script values
    Database* prevOnConnection = nullptr;
    Database* nextOnConnection = nullptr;
};

bool usable(const Database* db)
{
    return db && !db->closed && db->conn->open;
}

struct Statement : Record {
    Statement(sqlite3_stmt* v, Database* d, int a, bool h)
        : Record(kStatement), vm(v), db(retain(d)), anchor(a), hidden(h)
    {
    }

    sqlite3_stmt* vm;         // null once finalized
    Database* db;             // counted while open
    int anchor;               // the database's script object, kept alive for the statement's sake
    const bool hidden;        // made by db:rows/nrows/urows
    bool busy = false;        // stepped, reset, finalized, bound or read from right now
    bool dbClosed = false;    // finalized because its database was closed
    Statement* prev = nullptr;  // in its database's list
    Statement* next = nullptr;
};

struct Backup : Record {
    enum Role { kTarget, kSource };
    Backup(sqlite3_backup* h, Database* target, Database* source, const int (&a)[2])
        : Record(kBackup), handle(h), dbs{retain(target), retain(source)}, anchors{a[0], a[1]}
    {
    }

    sqlite3_backup* handle;   // null once finished
    Database* dbs[2];         // counted while unfinished
    int anchors[2];           // the databases' script objects
    struct {
        Backup* prev = nullptr;
        Backup* next = nullptr;
    } links[2];               // in the target's and in the source's list
    bool busy = false;        // stepping right now
};

// An SQL function, aggregate or collation written in script.
struct Function : Record {
    enum Kind { kScalar, kAggregate, kCollation };
    Function(Kind k, const char* n, int na) : Record(kFunction), kind(k), name(n), nargs(na) {}

    const Kind kind;
    const std::string name;
    const int nargs;
    Database* db = nullptr;   // while attached: in the database's list, with its script values
    Function* prev = nullptr;
    Function* next = nullptr;
    bool registered = false;  // SQLite holds it
    int func = LUA_NOREF;     // scalar function, aggregate step or collation
    int final = LUA_NOREF;    // aggregate final
    int data = LUA_NOREF;     // user data
    int ctxRef = LUA_NOREF;   // its function context's script object
    sqlite3_context* call = nullptr;  // the call in progress, for the context's methods
};

// Per-group state of an aggregate, in SQLite's aggregate context (zeroed on first use).
struct AggregateState {
    int dataRef;  // 0: no data set
    std::int64_t steps;
};

// ---- lists of a database's records, linked through their prev and next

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

// ---- script objects: each holds one reference to its record (null once its __gc ran)

template <class T>
T** newObject(lua_State* L, const char* meta)
{
    T** slot = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
    *slot = nullptr;
    luaL_getmetatable(L, meta);
    lua_setmetatable(L, -2);
    return slot;
}

template <class T>
T*& slotAt(lua_State* L, int idx)
{
    return *static_cast<T**>(lua_touserdata(L, idx));
}

// For a finalizer that finds its record in use: a fresh, unreachable script object takes over
// the reference, and the next collection runs the finalizer again.
template <class T>
void putOff(lua_State* L, const char* meta, T* record)
{
    *newObject<T>(L, meta) = record;
    lua_pop(L, 1);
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
// across them, so they end in the order they began). Each holds its database and the statement or
// backup it marks busy.
class InUse {
public:
    InUse(lua_State* L, Database* db, Record* object = nullptr, bool* busy = nullptr)
        : L_(L), db_(retain(db)), object_(object ? retain(object) : nullptr), busy_(busy),
          wasBusy_(busy && *busy), outer_(innermost_)
    {
        if (busy_) *busy_ = true;
        innermost_ = this;
    }
    InUse(lua_State* L, Statement* s) : InUse(L, s->db, s, &s->busy) {}
    ~InUse()
    {
        innermost_ = outer_;
        if (busy_) *busy_ = wasBusy_;
        release(object_);
        release(db_);
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

    // The Lua thread of the innermost call on `conn`; null when none is in progress.
    static lua_State* stateOf(const Connection* conn)
    {
        for (const InUse* call = innermost_; call; call = call->outer_)
            if (call->db_->conn == conn) return call->L_;
        return nullptr;
    }

private:
    lua_State* L_;
    Database* db_;
    Record* object_;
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

int closedDbError(lua_State* L)
{
    return luaL_error(L, "attempt to use a closed sqlite3 database");
}

Database* toDb(lua_State* L, int idx)
{
    return *static_cast<Database**>(luaL_checkudata(L, idx, kDbMeta));
}

Database* checkDb(lua_State* L, int idx)
{
    Database* db = toDb(L, idx);
    if (!usable(db)) closedDbError(L);
    return db;
}

// After something that may have run script code, just before touching SQLite again.
void checkStillOpen(lua_State* L, const Database* db)
{
    if (!usable(db)) closedDbError(L);
}

sqlite3* handleOf(const Database* db)
{
    return db->conn->handle;
}

Statement* toStmt(lua_State* L, int idx)
{
    return *static_cast<Statement**>(luaL_checkudata(L, idx, kStmtMeta));
}

// An open statement; its database is open too (closing it finalizes its statements).
Statement* checkStmt(lua_State* L, int idx)
{
    Statement* s = toStmt(L, idx);
    if (!s || !s->vm) luaL_error(L, "attempt to use a finalized sqlite3 statement");
    return s;
}

// A statement that will be stepped, reset or finalized: not while a call on it is in progress.
Statement* checkIdleStmt(lua_State* L, int idx, const char* action)
{
    Statement* s = checkStmt(L, idx);
    if (s->busy) luaL_error(L, "cannot %s a running statement", action);
    return s;
}

Backup* checkBackup(lua_State* L, int idx)
{
    Backup* b = *static_cast<Backup**>(luaL_checkudata(L, idx, kBackupMeta));
    if (!b || !b->handle) luaL_error(L, "attempt to use a finished sqlite3 backup");
    return b;
}

Backup* checkIdleBackup(lua_State* L, int idx, const char* action)
{
    Backup* b = checkBackup(L, idx);
    if (b->busy) luaL_error(L, "cannot %s a running sqlite3 backup", action);
    return b;
}

// The function whose context is at `idx`, while its call runs.
Function* checkCtx(lua_State* L, int idx)
{
    Function* f = *static_cast<Function**>(luaL_checkudata(L, idx, kCtxMeta));
    if (!f || !f->call) luaL_error(L, "attempt to use a function context outside its call");
    return f;
}

// ---- statements

// Finalizes an open statement and lets go of its database; returns SQLite's code. Finalizing
// may commit or roll back what the statement left half done, running hooks meanwhile: the
// statement stays listed, busy and held until SQLite is done with it. The database's script
// object is let go of too when `own` (see leaveConnection).
int finalizeStmt(lua_State* L, Statement* s, bool own = true)
{
    if (!s->vm) return SQLITE_OK;
    Held<Statement> hold(s);
    int rc;
    {
        InUse use(L, s);
        rc = sqlite3_finalize(s->vm);
    }
    s->vm = nullptr;
    Database* db = s->db;
    unlink(db->stmts, s);
    s->db = nullptr;
    if (own) unref(L, s->anchor);
    release(db);  // the statement's reference
    release(s);   // the list's
    return rc;
}

// Makes a statement object for `sql` on the database at `dbIdx` and pushes it, or pushes nil
// when SQLite refuses the SQL (details in db:errcode/errmsg). Raises when the database is closed
// by a finalizer that the allocations run.
bool prepareStmt(lua_State* L, int dbIdx, const char* sql, std::size_t len, bool hidden)
{
    Statement** slot = newObject<Statement>(L, kStmtMeta);
    int anchor = refAt(L, dbIdx);
    Database* db = toDb(L, dbIdx);
    if (!usable(db)) {
        unref(L, anchor);
        closedDbError(L);
    }
    sqlite3_stmt* vm = nullptr;
    int rc;
    {
        InUse use(L, db);  // a busy handler may run
        rc = sqlite3_prepare_v2(handleOf(db), sql, static_cast<int>(std::min<std::size_t>(len, INT32_MAX)), &vm,
                                nullptr);
    }
    if (rc != SQLITE_OK || !vm) {
        sqlite3_finalize(vm);
        unref(L, anchor);
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    Statement* s = make<Statement>(vm, db, anchor, hidden);  // the script object's reference
    linkFirst(db->stmts, retain(s));
    *slot = s;
    return true;
}

int stepStmt(lua_State* L, Statement* s)
{
    InUse use(L, s);
    return stopped() ? SQLITE_INTERRUPT : sqlite3_step(s->vm);
}

// Resetting, like finalizing, may commit or roll back and run hooks.
int resetStmt(lua_State* L, Statement* s)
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
    Statement* s = slotAt<Statement>(L, lua_upvalueindex(1));
    if (!s->vm) {
        // A loop must not take the rows it saw for all of them when its database went away.
        if (s->dbClosed) return luaL_error(L, "attempt to read rows of a closed sqlite3 database");
        if (s->hidden) return 0;  // finished earlier
        return luaL_error(L, "attempt to use a finalized sqlite3 statement");
    }
    if (s->busy) return luaL_error(L, "cannot step a running statement");
    // The statement stays busy while its row is built: finalizers may run at any allocation.
    InUse use(L, s);
    const int rc = stopped() ? SQLITE_INTERRUPT : sqlite3_step(s->vm);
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
    lua_pushstring(L, rc == SQLITE_INTERRUPT ? sqlite3_errstr(rc) : sqlite3_errmsg(handleOf(s->db)));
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

// ---- backups

// Each backup is in the lists of both its databases, linked through the entry for its role.
Backup::Role roleOf(const Backup* b, const Database* db)
{
    return b->dbs[Backup::kTarget] == db ? Backup::kTarget : Backup::kSource;
}

void linkBackup(Backup* b, Backup::Role role)
{
    Database* db = b->dbs[role];
    b->links[role].prev = nullptr;
    b->links[role].next = db->backups;
    if (db->backups) db->backups->links[roleOf(db->backups, db)].prev = b;
    db->backups = b;
}

void unlinkBackup(Backup* b, Backup::Role role)
{
    Database* db = b->dbs[role];
    auto& link = b->links[role];
    if (link.prev) link.prev->links[roleOf(link.prev, db)].next = link.next;
    else db->backups = link.next;
    if (link.next) link.next->links[roleOf(link.next, db)].prev = link.prev;
    link.prev = link.next = nullptr;
}

// Finishes an unfinished backup and lets go of both its databases; returns SQLite's code. Their
// script objects are let go of too when `own` (see leaveConnection).
int finishBackup(lua_State* L, Backup* b, bool own = true)
{
    Held<Backup> hold(b);
    int rc;
    {
        InUse target(L, b->dbs[Backup::kTarget]);
        InUse source(L, b->dbs[Backup::kSource]);
        rc = sqlite3_backup_finish(b->handle);
    }
    b->handle = nullptr;
    for (Backup::Role role : {Backup::kTarget, Backup::kSource}) {
        Database* db = b->dbs[role];
        unlinkBackup(b, role);
        b->dbs[role] = nullptr;
        release(db);  // the backup's reference
        release(b);   // that database's list's
    }
    if (own)
        for (int& anchor : b->anchors) unref(L, anchor);
    return rc;
}

// ---- hooks: the callbacks SQLite calls, each running the script function of the database
// that set it

// Runs hook `kind`'s function with the given extra arguments pushed by `push`; returns whether
// the call finished, with its first result (or nil) stored through `result`.
template <class Push>
bool callHook(Connection* conn, HookKind kind, Push push, bool* result, bool zeroIsYes = false)
{
    Database* db = conn->hookOwner[kind];
    lua_State* L = db ? InUse::stateOf(conn) : nullptr;
    if (!L) return true;  // not inside a call made through this module: the hook stays out of it
    Held<Database> hold(db);
    const Hook h = db->hooks[kind];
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

Connection* connectionOf(void* p)
{
    return static_cast<Connection*>(p);
}

int busyCallback(void* p, int tries)
{
    bool retry = false;
    // An error gives up waiting.
    if (!callHook(connectionOf(p), kBusy, [tries](lua_State* L) { lua_pushinteger(L, tries); return 1; }, &retry))
        return 0;
    return retry ? 1 : 0;
}

int progressCallback(void* p)
{
    bool stop = false;
    if (!callHook(connectionOf(p), kProgress, [](lua_State*) { return 0; }, &stop)) return 1;
    return stop ? 1 : 0;
}

int traceCallback(unsigned type, void* p, void*, void* x)
{
    if (type != SQLITE_TRACE_STMT) return 0;
    const char* sql = static_cast<const char*>(x);
    callHook(connectionOf(p), kTrace, [sql](lua_State* L) { lua_pushstring(L, sql); return 1; }, nullptr);
    return 0;
}

int commitCallback(void* p)
{
    bool veto = false;
    // An error turns the commit into a rollback.
    if (!callHook(connectionOf(p), kCommit, [](lua_State*) { return 0; }, &veto, true)) return 1;
    return veto ? 1 : 0;
}

void rollbackCallback(void* p)
{
    callHook(connectionOf(p), kRollback, [](lua_State*) { return 0; }, nullptr);
}

void updateCallback(void* p, int op, const char* dbName, const char* table, sqlite3_int64 rowid)
{
    callHook(connectionOf(p), kUpdate,
             [&](lua_State* L) {
                 lua_pushinteger(L, op);
                 lua_pushstring(L, dbName);
                 lua_pushstring(L, table);
                 lua_pushnumber(L, static_cast<lua_Number>(rowid));
                 return 4;
             },
             nullptr);
}

// Puts hook `kind` of `owner` on the connection (a null owner takes the hook off);
// `progressSteps` is the progress handler's step count.
void installHook(Connection* conn, HookKind kind, Database* owner, int progressSteps = 0)
{
    conn->hookOwner[kind] = owner;
    sqlite3* h = conn->handle;
    const bool on = owner != nullptr;
    void* arg = on ? conn : nullptr;
    switch (kind) {
    case kBusy: sqlite3_busy_handler(h, on ? busyCallback : nullptr, arg); break;
    case kProgress: sqlite3_progress_handler(h, on ? progressSteps : 0, on ? progressCallback : nullptr, arg); break;
    case kTrace: sqlite3_trace_v2(h, on ? SQLITE_TRACE_STMT : 0, on ? traceCallback : nullptr, arg); break;
    case kCommit: sqlite3_commit_hook(h, on ? commitCallback : nullptr, arg); break;
    case kRollback: sqlite3_rollback_hook(h, on ? rollbackCallback : nullptr, arg); break;
    case kUpdate: sqlite3_update_hook(h, on ? updateCallback : nullptr, arg); break;
    default: break;
    }
}

// Takes off the hooks this database put on its connection (a wrapper leaves the owner's).
void removeHooks(Database* db)
{
    for (int kind = 0; kind < kHookCount; ++kind)
        if (db->conn->hookOwner[kind] == db) installHook(db->conn, static_cast<HookKind>(kind), nullptr);
}

void releaseHooks(lua_State* L, Database* db)
{
    for (Hook& h : db->hooks) {
        unref(L, h.func);
        unref(L, h.data);
    }
}

// Sets hook `kind` of `db` from the function and value at funcIdx, funcIdx + 1 (nil takes it
// off the connection).
void setHook(lua_State* L, Database* db, HookKind kind, int funcIdx, int progressSteps = 0)
{
    Hook next;
    if (!lua_isnoneornil(L, funcIdx)) {
        luaL_checktype(L, funcIdx, LUA_TFUNCTION);
        next.func = refAt(L, funcIdx);
        next.data = refAt(L, funcIdx + 1);
    }
    if (!usable(db)) {
        unref(L, next.func);
        unref(L, next.data);
        closedDbError(L);
    }
    Hook& h = db->hooks[kind];
    unref(L, h.func);
    unref(L, h.data);
    h = next;
    installHook(db->conn, kind, next.set() ? db : nullptr, progressSteps);
}

// ---- SQL functions written in script

// Drops the script values of a function record.
void dropValues(lua_State* L, Function* f)
{
    unref(L, f->func);
    unref(L, f->final);
    unref(L, f->data);
    unref(L, f->ctxRef);
}

void attachFunction(Database* db, Function* f)
{
    f->db = db;
    linkFirst(db->functions, retain(f));
}

// Takes a function record out of its database's list and drops its script values; a call
// running it fails from then on. The caller holds the record.
void detachFunction(lua_State* L, Function* f)
{
    unlink(f->db->functions, f);
    f->db = nullptr;
    dropValues(L, f);
    release(f);  // the list's
}

// The database making a function or collation on this thread: a record of its own that SQLite
// lets go of meanwhile (replaced, or refused) drops its script values at once; other records
// keep theirs until their database is closed.
class Registering {
public:
    Registering(lua_State* L, Database* db) : outerL_(L_), outerDb_(db_)
    {
        L_ = L;
        db_ = db;
    }
    ~Registering()
    {
        L_ = outerL_;
        db_ = outerDb_;
    }
    Registering(const Registering&) = delete;
    Registering& operator=(const Registering&) = delete;

    static void letGo(Function* f)
    {
        if (f->db && f->db == db_) detachFunction(L_, f);
    }

private:
    lua_State* outerL_;
    Database* outerDb_;
    static thread_local lua_State* L_;
    static thread_local Database* db_;
};

thread_local lua_State* Registering::L_ = nullptr;
thread_local Database* Registering::db_ = nullptr;

// SQLite lets go of a record: replaced, refused, taken off by a wrapper's close, or at close.
void destroyFunction(void* p)
{
    Function* f = static_cast<Function*>(p);
    f->registered = false;
    Registering::letGo(f);
    release(f);  // SQLite's
}

// The Lua thread to run a record's script function on; null (with the reason as the call's
// error) when its database let go of it or the call was not made through this module.
lua_State* functionState(sqlite3_context* call, Function* f)
{
    if (!f->db) {
        sqlite3_result_error(call, "the function's database was closed", -1);
        return nullptr;
    }
    lua_State* L = InUse::stateOf(f->db->conn);
    if (!L) sqlite3_result_error(call, "the function was called outside a script call", -1);
    return L;
}

// Runs the function record's script function `ref` with the context and the SQL arguments.
void callFunction(lua_State* L, sqlite3_context* call, Function* f, int ref, int argc, sqlite3_value** argv)
{
    Held<Function> hold(f);
    sqlite3_context* outer = f->call;
    f->call = call;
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
    f->call = outer;
}

Function* functionOf(sqlite3_context* call)
{
    return static_cast<Function*>(sqlite3_user_data(call));
}

void scalarCallback(sqlite3_context* call, int argc, sqlite3_value** argv)
{
    Function* f = functionOf(call);
    if (lua_State* L = functionState(call, f)) callFunction(L, call, f, f->func, argc, argv);
}

void stepCallback(sqlite3_context* call, int argc, sqlite3_value** argv)
{
    auto* state = static_cast<AggregateState*>(sqlite3_aggregate_context(call, sizeof(AggregateState)));
    if (!state) {
        sqlite3_result_error_nomem(call);
        return;
    }
    ++state->steps;
    Function* f = functionOf(call);
    if (lua_State* L = functionState(call, f)) callFunction(L, call, f, f->func, argc, argv);
}

void finalCallback(sqlite3_context* call)
{
    Function* f = functionOf(call);
    lua_State* L = functionState(call, f);
    if (!L) return;
    callFunction(L, call, f, f->final, 0, nullptr);
    auto* state = static_cast<AggregateState*>(sqlite3_aggregate_context(call, 0));
    if (state && state->dataRef) {
        luaL_unref(L, LUA_REGISTRYINDEX, state->dataRef);
        state->dataRef = 0;
    }
}

int collationCallback(void* p, int n1, const void* s1, int n2, const void* s2)
{
    Function* f = static_cast<Function*>(p);
    lua_State* L = f->db ? InUse::stateOf(f->db->conn) : nullptr;
    if (!L) return 0;
    Held<Function> hold(f);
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

// Takes a record that a wrapper made off the connection, unless SQLite already let go of it
// (replaced since).
void unregisterFunction(Connection* conn, Function* f)
{
    if (!f->registered) return;
    if (f->kind == Function::kCollation)
        sqlite3_create_collation_v2(conn->handle, f->name.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr);
    else
        sqlite3_create_function_v2(conn->handle, f->name.c_str(), f->nargs, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
}

// db:create_function(name, nargs, func [, data]), db:create_aggregate(name, nargs, step, final
// [, data]), db:create_collation(name, func).
template <Function::Kind kind>
int dbCreateFunction(lua_State* L)
{
    Database* db = checkDb(L, 1);
    const char* name = luaL_checkstring(L, 2);
    int nargs = 0;
    int funcIdx = 3;
    if (kind != Function::kCollation) {
        nargs = toInt(luaL_checknumber(L, 3));
        funcIdx = 4;
    }
    luaL_checktype(L, funcIdx, LUA_TFUNCTION);
    if (kind == Function::kAggregate) luaL_checktype(L, funcIdx + 1, LUA_TFUNCTION);
    // The script values first: the allocations may run finalizers.
    Function** ctx = kind == Function::kCollation ? nullptr : newObject<Function>(L, kCtxMeta);
    Function* f = make<Function>(kind, name, nargs);  // the maker's reference, handed to SQLite
    if (ctx) {
        *ctx = retain(f);
        f->ctxRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    f->func = refAt(L, funcIdx);
    if (kind == Function::kAggregate) f->final = refAt(L, funcIdx + 1);
    if (kind != Function::kCollation) f->data = refAt(L, kind == Function::kAggregate ? funcIdx + 2 : funcIdx + 1);
    if (!usable(db)) {
        dropValues(L, f);
        release(f);
        return closedDbError(L);
    }
    attachFunction(db, f);
    Registering registering(L, db);
    InUse use(L, db);  // a record replaced or refused is destroyed right away
    f->registered = true;
    if (kind == Function::kCollation) {
        // Unlike functions, a collation SQLite refuses (e.g. while statements run) is not
        // destroyed by SQLite.
        if (sqlite3_create_collation_v2(handleOf(db), name, SQLITE_UTF8, f, collationCallback, destroyFunction) !=
            SQLITE_OK)
            destroyFunction(f);
        return 0;
    }
    const bool aggregate = kind == Function::kAggregate;
    const int rc = sqlite3_create_function_v2(handleOf(db), name, nargs, SQLITE_UTF8, f,
                                              aggregate ? nullptr : scalarCallback, aggregate ? stepCallback : nullptr,
                                              aggregate ? finalCallback : nullptr, destroyFunction);
    lua_pushboolean(L, rc == SQLITE_OK);
    return 1;
}

// ---- database methods

// Lets go of what `db` has on its connection: finalizes its statements, finishes its backups and
// takes its hooks off. For a wrapper whose owner is closing (not `own`), the script objects those
// statements and backups keep alive are let go of by their own finalizers: the wrapper may belong
// to another Lua state.
void leaveConnection(lua_State* L, Database* db, bool own)
{
    // Finalizing may run hooks, which may finalize other statements: take the first each time.
    while (Statement* s = db->stmts) {
        s->dbClosed = true;
        finalizeStmt(L, s, own);
    }
    while (Backup* b = db->backups) finishBackup(L, b, own);
    removeHooks(db);
}

// The other databases on `conn`, each with a reference for the caller.
std::vector<Database*> othersOn(Connection* conn, const Database* db)
{
    std::vector<Database*> others;
    std::lock_guard<std::mutex> lock(liveList().mutex);
    for (Database* other = conn->databases; other; other = other->nextOnConnection)
        if (other != db && !other->closed) others.push_back(retain(other));
    return others;
}

int closeDb(lua_State* L, Database* db)
{
    if (db->closed) return SQLITE_OK;
    Held<Database> hold(db);
    Connection* conn = db->conn;
    if (conn->open) {
        leaveConnection(L, db, true);
        if (db->owner) {
            markClosed(conn);  // unusable to its wrappers and unknown to open_ptr from here on
            for (Database* wrapper : othersOn(conn, db)) {
                leaveConnection(L, wrapper, false);
                release(wrapper);
            }
        }
    }
    releaseHooks(L, db);
    // Its functions' script values go; a wrapper also takes them off the connection (the owner's
    // close lets SQLite go of all).
    while (Function* f = db->functions) {
        Held<Function> keep(f);
        detachFunction(L, f);
        if (!db->owner && conn->open) {
            InUse use(L, db);
            unregisterFunction(conn, f);
        }
    }
    db->closed = true;
    if (!db->owner) return SQLITE_OK;
    InUse use(L, db);  // SQLite destroys the function records and may roll back
    return sqlite3_close_v2(conn->handle);
}

int dbClose(lua_State* L)
{
    Database* db = toDb(L, 1);
    if (db && !db->closed && InUse::stateOf(db->conn))
        return luaL_error(L, "cannot close an sqlite3 database inside one of its own callbacks");
    lua_pushinteger(L, db ? closeDb(L, db) : SQLITE_OK);
    return 1;
}

// A database is collected only once none of its statements and backups is reachable (they keep
// its script object alive); a call on its connection may still be in progress.
int dbGc(lua_State* L)
{
    Database*& slot = slotAt<Database>(L, 1);
    Database* db = slot;
    slot = nullptr;
    if (!db) return 0;
    if (!db->closed && InUse::stateOf(db->conn)) {
        putOff(L, kDbMeta, db);
        return 0;
    }
    closeDb(L, db);
    release(db);
    return 0;
}

int dbToString(lua_State* L)
{
    Database* db = toDb(L, 1);
    if (usable(db)) lua_pushfstring(L, "sqlite database (%p)", static_cast<void*>(db));
    else lua_pushliteral(L, "sqlite database (closed)");
    return 1;
}

int dbIsOpen(lua_State* L)
{
    lua_pushboolean(L, usable(toDb(L, 1)));
    return 1;
}

int dbExec(lua_State* L)
{
    Database* db = checkDb(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    if (lua_isnoneornil(L, 3)) {
        checkStillOpen(L, db);
        InUse use(L, db);
        lua_pushinteger(L, stopped() ? SQLITE_INTERRUPT : sqlite3_exec(handleOf(db), sql, nullptr, nullptr, nullptr));
        return 1;
    }
    luaL_checktype(L, 3, LUA_TFUNCTION);
    struct Exec {
        lua_State* L;  // the row callback belongs to this call and runs on its thread
        int func;
        int data;
    } exec{L, refAt(L, 3), refAt(L, 4)};
    if (!usable(db)) {
        unref(L, exec.func);
        unref(L, exec.data);
        closedDbError(L);
    }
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
        InUse use(L, db);
        rc = stopped() ? SQLITE_INTERRUPT : sqlite3_exec(handleOf(db), sql, row, &exec, nullptr);
    }
    unref(L, exec.func);
    unref(L, exec.data);
    lua_pushinteger(L, rc);
    return 1;
}

int dbPrepare(lua_State* L)
{
    Database* db = checkDb(L, 1);
    std::size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    if (prepareStmt(L, 1, sql, len, false)) return 1;
    InUse use(L, db);
    lua_pushinteger(L, sqlite3_errcode(handleOf(db)));
    lua_pushstring(L, sqlite3_errmsg(handleOf(db)));
    return 3;
}

// db:rows/nrows/urows(sql, ...): one table argument binds by name, anything else by position.
template <RowForm form>
int dbRows(lua_State* L)
{
    Database* db = checkDb(L, 1);
    std::size_t len;
    const char* sql = luaL_checklstring(L, 2, &len);
    const int top = lua_gettop(L);
    if (!prepareStmt(L, 1, sql, len, true)) {
        InUse use(L, db);
        return luaL_error(L, "%s", sqlite3_errmsg(handleOf(db)));
    }
    Statement* s = slotAt<Statement>(L, -1);
    int rc = SQLITE_OK;
    {
        InUse use(L, s);  // a names table's metamethods may run
        if (top == 3 && lua_istable(L, 3)) rc = bindNames(L, s->vm, 3);
        else if (top > 2) rc = bindValues(L, s->vm, 3, top);
    }
    if (rc != SQLITE_OK) {
        {
            InUse use(L, s);
            lua_pushstring(L, sqlite3_errmsg(handleOf(db)));
        }
        finalizeStmt(L, s);
        return lua_error(L);
    }
    pushIterator<form>(L);
    return 1;
}

int dbErrcode(lua_State* L)
{
    lua_pushinteger(L, sqlite3_errcode(handleOf(checkDb(L, 1))));
    return 1;
}

int dbErrmsg(lua_State* L)
{
    Database* db = checkDb(L, 1);
    InUse use(L, db);  // the text is SQLite's until copied
    lua_pushstring(L, sqlite3_errmsg(handleOf(db)));
    return 1;
}

int dbLastInsertRowid(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(handleOf(checkDb(L, 1)))));
    return 1;
}

int dbChanges(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_changes64(handleOf(checkDb(L, 1)))));
    return 1;
}

int dbTotalChanges(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_total_changes64(handleOf(checkDb(L, 1)))));
    return 1;
}

int dbInterrupt(lua_State* L)
{
    sqlite3_interrupt(handleOf(checkDb(L, 1)));
    return 0;
}

int dbCloseVm(lua_State* L)
{
    Database* db = checkDb(L, 1);
    const bool hiddenOnly = lua_toboolean(L, 2) != 0;
    auto chosen = [db, hiddenOnly] {
        Statement* s = db->stmts;
        while (s && hiddenOnly && !s->hidden) s = s->next;
        return s;
    };
    for (Statement* s = chosen(); s; s = s->next)
        if (s->busy && (!hiddenOnly || s->hidden)) return luaL_error(L, "cannot finalize a running statement");
    // Finalizing may run hooks, which may finalize other statements: look again each time.
    while (Statement* s = chosen()) finalizeStmt(L, s);
    return 0;
}

template <HookKind kind>
int dbSetHook(lua_State* L)
{
    setHook(L, checkDb(L, 1), kind, 2);
    return 0;
}

int dbProgressHandler(lua_State* L)
{
    Database* db = checkDb(L, 1);
    const int steps = toInt(luaL_optnumber(L, 2, 0));
    setHook(L, db, kProgress, 3, steps);
    return 0;
}

int dbBusyTimeout(lua_State* L)
{
    Database* db = checkDb(L, 1);
    const int ms = toInt(luaL_checknumber(L, 2));
    setHook(L, db, kBusy, lua_gettop(L) + 1);  // drops any busy handler
    sqlite3_busy_timeout(handleOf(db), ms);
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
    Database* db = checkDb(L, 1);
    InUse use(L, db);
    const char* name = sqlite3_db_filename(handleOf(db), luaL_checkstring(L, 2));
    if (name) lua_pushstring(L, name);
    else lua_pushnil(L);  // no such schema
    return 1;
}

int dbGetPtr(lua_State* L)
{
    lua_pushlightuserdata(L, handleOf(checkDb(L, 1)));
    return 1;
}

// ---- statement methods

int stmtStep(lua_State* L)
{
    Statement* s = checkIdleStmt(L, 1, "step");
    lua_pushinteger(L, stepStmt(L, s));
    return 1;
}

int stmtReset(lua_State* L)
{
    Statement* s = checkIdleStmt(L, 1, "reset");
    lua_pushinteger(L, resetStmt(L, s));
    return 1;
}

int stmtFinalize(lua_State* L)
{
    Statement* s = checkIdleStmt(L, 1, "finalize");
    lua_pushinteger(L, finalizeStmt(L, s));
    return 1;
}

int stmtGc(lua_State* L)
{
    Statement*& slot = slotAt<Statement>(L, 1);
    Statement* s = slot;
    slot = nullptr;
    if (!s) return 0;
    if (s->busy) {  // being finalized by its database's close or close_vm
        putOff(L, kStmtMeta, s);
        return 0;
    }
    finalizeStmt(L, s);
    unref(L, s->anchor);  // left by a close of the wrapper's owner
    release(s);
    return 0;
}

int stmtToString(lua_State* L)
{
    Statement* s = toStmt(L, 1);
    if (s && s->vm) lua_pushfstring(L, "sqlite statement (%p)", static_cast<void*>(s));
    else lua_pushliteral(L, "sqlite statement (finalized)");
    return 1;
}

int stmtIsOpen(lua_State* L)
{
    Statement* s = toStmt(L, 1);
    lua_pushboolean(L, s && s->vm);
    return 1;
}

int stmtColumns(lua_State* L)
{
    lua_pushinteger(L, sqlite3_column_count(checkStmt(L, 1)->vm));
    return 1;
}

int stmtBind(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
    const int n = toInt(luaL_checknumber(L, 2));
    lua_pushinteger(L, bindValue(L, s->vm, n, 3));
    return 1;
}

int stmtBindBlob(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
    InUse use(L, s);  // a number converted to text allocates
    const int n = toInt(luaL_checknumber(L, 2));
    std::size_t len;
    const char* blob = luaL_checklstring(L, 3, &len);
    lua_pushinteger(L, sqlite3_bind_blob64(s->vm, n, blob, len, SQLITE_TRANSIENT));
    return 1;
}

int stmtBindValues(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
    lua_pushinteger(L, bindValues(L, s->vm, 2, lua_gettop(L)));
    return 1;
}

int stmtBindNames(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
    InUse use(L, s);
    const char* name = sqlite3_bind_parameter_name(s->vm, toInt(luaL_checknumber(L, 2)));
    if (!name || name[0] == '?') lua_pushnil(L);  // nameless or out of range
    else lua_pushstring(L, name);
    return 1;
}

int checkColumn(lua_State* L, Statement* s, int idx)
{
    const int n = toInt(luaL_checknumber(L, idx));
    if (n < 0 || n >= sqlite3_column_count(s->vm)) luaL_argerror(L, idx, "column index out of range");
    return n;
}

int stmtGetValue(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
    InUse use(L, s);
    const int n = checkColumn(L, s, 2);
    if (sqlite3_data_count(s->vm) == 0) lua_pushnil(L);
    else pushColumn(L, s->vm, n);
    return 1;
}

int stmtGetValues(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
    InUse use(L, s);
    const char* text = get(s->vm, checkColumn(L, s, 2));
    if (text) lua_pushstring(L, text);
    else lua_pushnil(L);
    return 1;
}

template <const char* (*get)(sqlite3_stmt*, int)>
int stmtGetTable(lua_State* L)
{
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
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
    Statement* s = checkStmt(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(handleOf(s->db))));
    return 1;
}

// ---- backups

int backupInit(lua_State* L)
{
    Database* target = checkDb(L, 1);
    const char* targetName = luaL_checkstring(L, 2);
    Database* source = checkDb(L, 3);
    const char* sourceName = luaL_checkstring(L, 4);
    // The script object first: its allocation may run finalizers.
    Backup** slot = newObject<Backup>(L, kBackupMeta);
    int anchors[2] = {refAt(L, 1), refAt(L, 3)};
    if (!usable(target) || !usable(source)) {
        for (int& anchor : anchors) unref(L, anchor);
        return closedDbError(L);
    }
    sqlite3_backup* handle = sqlite3_backup_init(handleOf(target), targetName, handleOf(source), sourceName);
    if (!handle) {
        for (int& anchor : anchors) unref(L, anchor);
        return 0;
    }
    Backup* b = make<Backup>(handle, target, source, anchors);  // the script object's reference
    for (Backup::Role role : {Backup::kTarget, Backup::kSource}) linkBackup(retain(b), role);
    *slot = b;
    return 1;
}

// The step may wait on a lock and run either database's busy handler, which must not finish
// or step the backup under SQLite.
int backupStep(lua_State* L)
{
    Backup* b = checkIdleBackup(L, 1, "step");
    const int pages = toInt(luaL_optnumber(L, 2, -1));
    InUse target(L, b->dbs[Backup::kTarget], b, &b->busy);
    InUse source(L, b->dbs[Backup::kSource]);
    lua_pushinteger(L, stopped() ? SQLITE_INTERRUPT : sqlite3_backup_step(b->handle, pages));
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
    lua_pushinteger(L, finishBackup(L, checkIdleBackup(L, 1, "finish")));
    return 1;
}

int backupGc(lua_State* L)
{
    Backup*& slot = slotAt<Backup>(L, 1);
    Backup* b = slot;
    slot = nullptr;
    if (!b) return 0;
    if (b->busy) {
        putOff(L, kBackupMeta, b);
        return 0;
    }
    if (b->handle) finishBackup(L, b);
    for (int& anchor : b->anchors) unref(L, anchor);  // left by a close of a wrapper's owner
    release(b);
    return 0;
}

// ---- function context methods

int ctxResult(lua_State* L)
{
    Function* f = checkCtx(L, 1);
    switch (lua_type(L, 2)) {
    case LUA_TNUMBER: sqlite3_result_double(f->call, lua_tonumber(L, 2)); break;
    case LUA_TSTRING: {
        std::size_t len;
        const char* s = lua_tolstring(L, 2, &len);
        sqlite3_result_text64(f->call, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case LUA_TNIL:
    case LUA_TNONE: sqlite3_result_null(f->call); break;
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
    Function* f = checkCtx(L, 1);
    sqlite3_result_double(f->call, luaL_checknumber(L, 2));
    return 0;
}

int ctxResultInt(lua_State* L)
{
    Function* f = checkCtx(L, 1);
    sqlite3_result_int64(f->call, toInt64(luaL_checknumber(L, 2)));
    return 0;
}

int ctxResultText(lua_State* L)
{
    Function* f = checkCtx(L, 1);
    std::size_t len;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_text64(f->call, s, len, SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
}

int ctxResultBlob(lua_State* L)
{
    Function* f = checkCtx(L, 1);
    std::size_t len;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_blob64(f->call, s, len, SQLITE_TRANSIENT);
    return 0;
}

int ctxResultError(lua_State* L)
{
    Function* f = checkCtx(L, 1);
    std::size_t len;
    const char* s = luaL_checklstring(L, 2, &len);
    sqlite3_result_error(f->call, s, static_cast<int>(std::min<std::size_t>(len, INT32_MAX)));
    return 0;
}

int ctxUserData(lua_State* L)
{
    pushRef(L, checkCtx(L, 1)->data);
    return 1;
}

AggregateState* aggregateState(lua_State* L, Function* f, bool create)
{
    if (f->kind != Function::kAggregate) luaL_error(L, "not an aggregate's context");
    auto* state = static_cast<AggregateState*>(sqlite3_aggregate_context(f->call, create ? sizeof(AggregateState) : 0));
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

int ctxGc(lua_State* L)
{
    Function*& slot = slotAt<Function>(L, 1);
    release(slot);
    slot = nullptr;
    return 0;
}

// ---- module functions

int openWith(lua_State* L, const char* filename, int flags)
{
    Database** slot = newObject<Database>(L, kDbMeta);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(filename, &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushinteger(L, handle ? sqlite3_errcode(handle) : rc);
        lua_pushstring(L, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return 3;
    }
    *slot = make<Database>(make<Connection>(handle), true);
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
    Database** slot = newObject<Database>(L, kDbMeta);
    Connection* conn = findOpenConnection(lua_touserdata(L, 1));
    if (!conn) return luaL_argerror(L, 1, "not an open database connection");
    *slot = make<Database>(conn, false);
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
    {"create_function", dbCreateFunction<Function::kScalar>},
    {"create_aggregate", dbCreateFunction<Function::kAggregate>},
    {"create_collation", dbCreateFunction<Function::kCollation>},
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
    {"__gc", ctxGc},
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
