#include "CCLuaStack.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CCCommon.h"
#include "CCFileUtils.h"
#include "CCLuaLog.h"
#include "CCLuaObjcBridge.h"
#include "Cocos2dxLuaLoader.h"
#include "LuaAssetsUtilBinding.h"
#include "LuaCocos2d.h"
#include "LuaCocos2dAdditions.h"
#include "LuaLocalNotification.h"
#include "ZipMemoryReader.h"
#include "lsqlite3.h"
#include "lua_extensions.h"
#include "platform/runtime/MainThreadWork.h"
#include "tolua_fix.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

namespace cocos2d {
namespace {

char s_stackKey;  // registry key: the CCLuaStack owning the state
char s_resumeKey;  // registry key: coroutine.resume as the state was made with it

// The states of the live stacks, and whether their scripts are stopped (stopAllScripts).
std::mutex s_liveMutex;
std::vector<lua_State*> s_liveStates;
bool s_scriptsStopped = false;

// The count hook of stopped scripts: an error at each instruction.
void stoppedScriptHook(lua_State* L, lua_Debug*)
{
    luaL_error(L, "the script was stopped");
}

// LuaJIT lets a hook be set while the state runs elsewhere (a signal handler may set one).
void stopScriptsOf(lua_State* L)
{
    lua_sethook(L, stoppedScriptHook, LUA_MASKCOUNT, 1);
}

// What an error value that is no text becomes in the log.
constexpr const char* kErrorNotText = "(error object is not a string)";

// True when the main thread itself is what runs now, not waiting in a coroutine it resumed
// (coroutine.resume, or the function coroutine.wrap made, whose first upvalue is the thread).
bool mainThreadRuns(lua_State* L)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "f", &ar)) return false;
    bool resumed = false;
    if (lua_iscfunction(L, -1)) {
        if (lua_getupvalue(L, -1, 1)) {
            resumed = lua_isthread(L, -1);
            lua_pop(L, 1);
        }
        if (!resumed) {
            lua_pushlightuserdata(L, &s_resumeKey);
            lua_rawget(L, LUA_REGISTRYINDEX);
            resumed = lua_rawequal(L, -1, -2) != 0;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return !resumed;
}

// Message handler of every protected call: the error text with a traceback.
int traceback(lua_State* L)
{
    if (!lua_isstring(L, 1)) {
        if (lua_isnoneornil(L, 1) || !luaL_callmeta(L, 1, "__tostring") || !lua_isstring(L, -1)) {
            lua_pushstring(L, kErrorNotText);
            return 1;
        }
        lua_remove(L, 1);
    }
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// print: the arguments through tostring, separated by tabs, as one script console line.
int luaPrint(lua_State* L)
{
    const int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (!s) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line += '\t';
        line.append(s, len);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    CCLuaLog("%s", line.c_str());
    return 0;
}

// Modules come from package.preload and the engine's own loader (the resource search paths
// and the folders added to package.path) only: LuaJIT's defaults would read "./?.lua" and
// load "./?.so" from the working folder, so its file and native loaders go, the paths start
// empty and package.loadlib is gone.
void confinePackageSearch(lua_State* L)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        for (int i = static_cast<int>(lua_objlen(L, -1)); i > 1; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_pop(L, 2);
}

const char* displayName(const char* chunkName)
{
    if (!chunkName) return "?";
    return (chunkName[0] == '@' || chunkName[0] == '=') ? chunkName + 1 : chunkName;
}

}  // namespace

CCLuaStack::CCLuaStack() : m_state(nullptr), m_callFromLua(0), m_closing(false) {}

CCLuaStack* CCLuaStack::create()
{
    auto* stack = new CCLuaStack();
    if (!stack->init()) {
        delete stack;
        return nullptr;
    }
    stack->autorelease();
    return stack;
}

CCLuaStack::~CCLuaStack()
{
    m_closing = true;
    if (m_state) {
        {
            std::lock_guard<std::mutex> lock(s_liveMutex);
            s_liveStates.erase(std::find(s_liveStates.begin(), s_liveStates.end(), m_state));
        }
        // Collecting the userdata releases the engine objects the scripts held.
        const plat::MainThreadWork work("closing the scripts");
        lua_close(m_state);
        m_state = nullptr;
    }
    m_cipher.clear();
}

bool CCLuaStack::init()
{
    m_state = luaL_newstate();
    if (!m_state) {
        CCLog("[LUA ERROR] cannot create a Lua state");
        return false;
    }
    luaL_openlibs(m_state);
    {
        std::lock_guard<std::mutex> lock(s_liveMutex);
        s_liveStates.push_back(m_state);
        if (s_scriptsStopped) stopScriptsOf(m_state);
    }

    lua_pushlightuserdata(m_state, &s_stackKey);
    lua_pushlightuserdata(m_state, this);
    lua_rawset(m_state, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(m_state, &s_resumeKey);
    lua_getglobal(m_state, "coroutine");
    if (lua_istable(m_state, -1)) lua_getfield(m_state, -1, "resume");
    else lua_pushnil(m_state);
    lua_remove(m_state, -2);
    lua_rawset(m_state, LUA_REGISTRYINDEX);

    toluafix_open(m_state);
    tolua_Cocos2d_open(m_state);
    tolua_Cocos2dAdditions_open(m_state);
    tolua_LocalNotification_open(m_state);
    tolua_LuaAssetsUtil_open(m_state);
    luaopen_lua_extensions(m_state);
    CCLuaObjcBridge::luaopen_luaoc(m_state);

    lua_register(m_state, "print", luaPrint);
    confinePackageSearch(m_state);
    addLuaLoader(cocos2dx_lua_loader);
    return true;
}

CCLuaStack* CCLuaStack::stackForState(lua_State* L)
{
    if (!L) return nullptr;
    lua_pushlightuserdata(L, &s_stackKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* stack = static_cast<CCLuaStack*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stack;
}

void CCLuaStack::addSearchPath(const char* path)
{
    if (!path) return;
    lua_getglobal(m_state, "package");
    if (!lua_istable(m_state, -1)) {
        lua_pop(m_state, 1);
        return;
    }
    lua_getfield(m_state, -1, "path");
    const char* current = lua_tostring(m_state, -1);
    lua_pushfstring(m_state, "%s;%s/?.lua", current ? current : "", path);
    lua_setfield(m_state, -3, "path");
    lua_pop(m_state, 2);
}

void CCLuaStack::addLuaLoader(lua_CFunction func)
{
    if (!func) return;
    lua_getglobal(m_state, "package");
    if (!lua_istable(m_state, -1)) {
        lua_pop(m_state, 1);
        return;
    }
    lua_getfield(m_state, -1, "loaders");
    if (!lua_istable(m_state, -1)) {
        lua_pop(m_state, 2);
        return;
    }
    // Shift entries 2..n up by one and put the new loader at 2, after the preload loader.
    const int n = static_cast<int>(lua_objlen(m_state, -1));
    for (int i = n + 1; i > 2; --i) {
        lua_rawgeti(m_state, -1, i - 1);
        lua_rawseti(m_state, -2, i);
    }
    lua_pushcfunction(m_state, func);
    lua_rawseti(m_state, -2, 2);
    lua_pop(m_state, 2);
}

void CCLuaStack::removeScriptObjectByCCObject(CCObject* pObj)
{
    // A userdata holds a reference, so an object only dies after its userdata was collected;
    // there is nothing left to forget here.
    (void)pObj;
}

void CCLuaStack::removeScriptHandler(int nHandler)
{
    if (m_closing || !m_state) return;  // the handler table goes away with the state
    toluafix_remove_function_by_refid(m_state, nHandler);
}

int CCLuaStack::reallocateScriptHandler(int nHandler)
{
    if (m_closing || !m_state) return -1;
    toluafix_get_function_by_refid(m_state, nHandler);
    int newHandler = -1;
    if (lua_isfunction(m_state, -1)) newHandler = toluafix_ref_function(m_state, lua_gettop(m_state), 0);
    lua_pop(m_state, 1);
    return newHandler;
}

static CCLuaStack::ErrorObserver& errorObserver()
{
    static CCLuaStack::ErrorObserver observer;
    return observer;
}

void CCLuaStack::setErrorObserver(ErrorObserver observer)
{
    errorObserver() = std::move(observer);
}

void CCLuaStack::stopAllScripts()
{
    {
        std::lock_guard<std::mutex> lock(s_liveMutex);
        s_scriptsStopped = true;
        for (lua_State* L : s_liveStates) stopScriptsOf(L);
    }
    lsqlite3_stop_all();
}

void CCLuaStack::reportError()
{
    // Only the file's own call counts as the whole file: a callback it sets off (a call still
    // in progress) is not it.
    if (const ErrorObserver& observer = errorObserver()) observer(m_fileDepth > 0 && m_callFromLua == 0);
}

int CCLuaStack::executeString(const char* codes)
{
    if (!codes) return 0;
    if (luaL_loadstring(m_state, codes) != 0) {
        CCLog("[LUA ERROR] %s", lua_tostring(m_state, -1));
        lua_pop(m_state, 1);
        reportError();
        return 0;
    }
    return executeFunction(0);
}

int CCLuaStack::executeScriptFile(const char* filename)
{
    if (!filename) return 0;
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string fullPath = utils->fullPathForFilename(filename);
    unsigned long size = 0;
    std::unique_ptr<unsigned char[]> chunk(utils->getFileData(fullPath.c_str(), "rb", &size));
    // Native code runs a file from outside any script call; a file a script has run this way
    // is part of that script's call.
    const int fileDepth = m_callFromLua == 0 ? 1 : 0;
    m_fileDepth += fileDepth;
    if (!chunk) {
        CCLog("[LUA ERROR] can not get file data of %s", filename);
        reportError();
        m_fileDepth -= fileDepth;
        return 0;
    }
    const std::string chunkName = "@" + fullPath;
    if (luaLoadChunkInPlace(m_state, chunk.get(), size, chunkName.c_str()) != 0) {
        lua_pop(m_state, 1);
        reportError();
        m_fileDepth -= fileDepth;
        return 0;
    }
    chunk.reset();
    const int result = executeFunction(0);
    m_fileDepth -= fileDepth;
    return result;
}

int CCLuaStack::executeGlobalFunction(const char* functionName)
{
    if (!functionName) return 0;
    lua_getglobal(m_state, functionName);
    if (!lua_isfunction(m_state, -1)) {
        CCLog("[LUA ERROR] name '%s' does not represent a Lua function", functionName);
        lua_pop(m_state, 1);
        return 0;
    }
    return executeFunction(0);
}

ScriptCallOutcome CCLuaStack::callTableFunction(const ScriptTableCall& call,
                                               std::initializer_list<std::optional<std::string_view>> texts)
{
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    const int numArgs = static_cast<int>(texts.size()) + (call.tableAsSelf ? 1 : 0);
    if (!lua_checkstack(L, numArgs + 3)) {
        CCLog("%s%s", call.errorPrefix ? call.errorPrefix : "", "stack overflow");
        return ScriptCallOutcome::Failed;
    }
    lua_getglobal(L, call.table);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return ScriptCallOutcome::NoTable;
    }
    const int tableIndex = lua_gettop(L);
    lua_pushcfunction(L, traceback);
    const int handlerIndex = lua_gettop(L);
    lua_getfield(L, tableIndex, call.function);
    bool callable = lua_isfunction(L, -1);
    if (!callable && luaL_getmetafield(L, -1, "__call")) {
        callable = true;
        lua_pop(L, 1);
    }
    if (call.skipNonFunction && !lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return ScriptCallOutcome::NoFunction;
    }
    if (!callable) {
        // Lua's own error would name neither the table nor the field; no script runs.
        CCLog("%sattempt to call %s '%s' of %s (a %s value)", call.errorPrefix ? call.errorPrefix : "",
              call.tableAsSelf ? "method" : "field", call.function, call.table, luaL_typename(L, -1));
        reportError();
        lua_settop(L, top);
        return ScriptCallOutcome::NoFunction;
    }
    if (call.tableAsSelf) lua_pushvalue(L, tableIndex);
    for (const std::optional<std::string_view>& text : texts) {
        if (text) {
            lua_pushlstring(L, text->data(), text->size());
        } else {
            lua_pushnil(L);
        }
    }

    const plat::MainThreadWork work("running a script");
    ++m_callFromLua;
    const int error = lua_pcall(L, numArgs, 0, handlerIndex);
    --m_callFromLua;

    ScriptCallOutcome outcome = ScriptCallOutcome::Done;
    if (error) {
        const char* message = lua_tostring(L, -1);
        CCLog("%s%s", call.errorPrefix ? call.errorPrefix : "", message ? message : kErrorNotText);
        outcome = ScriptCallOutcome::Failed;
        reportError();
    }
    lua_settop(L, top);
    return outcome;
}

void CCLuaStack::clean()
{
    lua_settop(m_state, 0);
}

void CCLuaStack::pushInt(int intValue)
{
    lua_pushinteger(m_state, intValue);
}

void CCLuaStack::pushFloat(float floatValue)
{
    lua_pushnumber(m_state, floatValue);
}

void CCLuaStack::pushBoolean(bool boolValue)
{
    lua_pushboolean(m_state, boolValue);
}

void CCLuaStack::pushString(const char* stringValue)
{
    lua_pushstring(m_state, stringValue);
}

void CCLuaStack::pushString(const char* stringValue, int length)
{
    lua_pushlstring(m_state, stringValue, length > 0 ? static_cast<size_t>(length) : 0);
}

void CCLuaStack::pushNil()
{
    lua_pushnil(m_state);
}

void CCLuaStack::pushCCObject(CCObject* objectValue, const char* typeName)
{
    toluafix_pushusertype_ccobject(m_state, objectValue, typeName);
}

bool CCLuaStack::pushFunctionByHandler(int nHandler)
{
    toluafix_get_function_by_refid(m_state, nHandler);
    if (!lua_isfunction(m_state, -1)) {
        CCLog("[LUA ERROR] function refid '%d' does not reference a Lua function", nHandler);
        lua_pop(m_state, 1);
        return false;
    }
    return true;
}

int CCLuaStack::executeFunction(int numArgs)
{
    if (numArgs < 0) numArgs = 0;
    const int functionIndex = lua_gettop(m_state) - numArgs;
    if (functionIndex < 1 || !lua_isfunction(m_state, functionIndex)) {
        CCLog("[LUA ERROR] value at stack [%d] is not function", -(numArgs + 1));
        lua_settop(m_state, functionIndex > 0 ? functionIndex - 1 : 0);
        return 0;
    }
    lua_pushcfunction(m_state, traceback);
    lua_insert(m_state, functionIndex);  // the handler sits under the function and arguments

    const plat::MainThreadWork work("running a script");
    ++m_callFromLua;
    const int error = lua_pcall(m_state, numArgs, 1, functionIndex);
    --m_callFromLua;

    int ret = 0;
    if (error) {
        const char* message = lua_tostring(m_state, -1);
        CCLog("[LUA ERROR] %s", message ? message : kErrorNotText);
        reportError();
    } else if (lua_isnumber(m_state, -1)) {
        ret = static_cast<int>(lua_tointeger(m_state, -1));
    } else if (lua_isboolean(m_state, -1)) {
        ret = lua_toboolean(m_state, -1);
    }
    lua_settop(m_state, functionIndex - 1);  // result (or message) and the handler
    return ret;
}

int CCLuaStack::executeFunctionByHandler(int nHandler, int numArgs)
{
    if (numArgs < 0) numArgs = 0;
    if (!pushFunctionByHandler(nHandler)) {
        lua_pop(m_state, numArgs);
        return 0;
    }
    if (numArgs > 0) lua_insert(m_state, -(numArgs + 1));
    return executeFunction(numArgs);
}

bool CCLuaStack::handleAssert(const char* msg)
{
    if (m_callFromLua == 0 || m_closing) return false;
    // An error raised on the main thread while a coroutine runs would unwind the wrong stack:
    // there the assertion is only logged.
    if (!mainThreadRuns(m_state)) return false;
    lua_pushfstring(m_state, "ASSERT FAILED ON LUA EXECUTE: %s", msg ? msg : "unknown");
    lua_error(m_state);
    return true;
}

void CCLuaStack::setXXTEAKeyAndSign(const char* key, int keyLen, const char* sign, int signLen)
{
    if (!key || keyLen <= 0 || !sign || signLen <= 0) {
        m_cipher.clear();
        return;
    }
    m_cipher.setKeyAndSign(key, static_cast<std::size_t>(keyLen), sign, static_cast<std::size_t>(signLen));
}

void CCLuaStack::cleanupXXTEAKeyAndSign()
{
    m_cipher.clear();
}

int CCLuaStack::luaLoadChunkInPlace(lua_State* L, unsigned char* chunk, std::size_t chunkSize, const char* chunkName)
{
    std::uint8_t* plain = nullptr;
    std::size_t plainLen = 0;
    const char* why = nullptr;
    if (m_cipher.open(chunk, chunkSize, &plain, &plainLen, &why) != LuaChunkCipher::Outcome::Rejected) why = nullptr;
    return luaLoadOpenedChunk(L, plain, plainLen, why, chunkName);
}

int CCLuaStack::luaLoadOpenedChunk(lua_State* L, const std::uint8_t* plain, std::size_t plainLen, const char* why,
                                   const char* chunkName)
{
    if (why) {
        CCLog("[LUA ERROR] load \"%s\": %s", displayName(chunkName), why);
        lua_pushfstring(L, "%s: %s", displayName(chunkName), why);
        return LUA_ERRSYNTAX;
    }
    const int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(plain), plainLen, chunkName);
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        CCLog("[LUA ERROR] load \"%s\": %s", displayName(chunkName), message ? message : "unknown error");
    }
    return status;
}

int CCLuaStack::luaLoadBuffer(lua_State* L, const char* chunk, int chunkSize, const char* chunkName)
{
    if (!chunk || chunkSize < 0) chunkSize = 0;
    const std::size_t size = static_cast<std::size_t>(chunkSize);
    if (!m_cipher.enabled()) {
        return luaLoadChunkInPlace(L, reinterpret_cast<unsigned char*>(const_cast<char*>(chunk ? chunk : "")), size,
                                   chunkName);
    }
    // Decryption works in place: work on a copy of the caller's bytes.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size ? size : 1]);
    if (size) std::memcpy(copy.get(), chunk, size);
    return luaLoadChunkInPlace(L, copy.get(), size, chunkName);
}

namespace {

// Walks a chunk zip on a thread of its own: each entry inflated and opened by the cipher, handed
// over in archive order with at most kAhead entries waiting. The walk ends early when the
// prefetch is destroyed before the last entry was taken.
class ChunkPrefetch {
public:
    struct Item {
        ZipMemoryReader::Entry entry;
        bool zipError = false;               // the entry could not be read; `why` says why
        const std::uint8_t* plain = nullptr;  // the opened chunk, inside entry.bytes
        std::size_t plainLen = 0;
        const char* why = nullptr;  // a static text: why the zip or the cipher refused the entry
    };

    ChunkPrefetch(ZipMemoryReader& zip, const LuaChunkCipher& cipher)
        : m_worker([this, &zip, &cipher] { walk(zip, cipher); })
    {
    }
    ~ChunkPrefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_worker.join();
    }
    ChunkPrefetch(const ChunkPrefetch&) = delete;
    ChunkPrefetch& operator=(const ChunkPrefetch&) = delete;

    // The next entry in archive order, or null after the last; valid until the next call.
    Item* next()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_taken) {
            m_ready.pop_front();
            m_taken = false;
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) return nullptr;
        m_taken = true;
        return &m_ready.front();
    }
    // Whether the archive's directory was whole (after next() answered null).
    bool complete() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_complete;
    }

private:
    static constexpr std::size_t kAhead = 8;

    void walk(ZipMemoryReader& zip, const LuaChunkCipher& cipher)
    {
        const bool complete = zip.forEachFile(
            [&](ZipMemoryReader::Entry& entry) {
                Item item;
                item.entry = std::move(entry);
                std::uint8_t* plain = nullptr;
                if (cipher.open(item.entry.bytes.get(), item.entry.size, &plain, &item.plainLen, &item.why) !=
                    LuaChunkCipher::Outcome::Rejected) {
                    item.why = nullptr;
                }
                item.plain = plain;
                return put(std::move(item));
            },
            [&](const std::string& name, const char* reason) {
                Item item;
                item.entry.name = name;
                item.zipError = true;
                item.why = reason;
                put(std::move(item));
            });
        std::lock_guard<std::mutex> lock(m_mutex);
        m_complete = complete;
        m_done = true;
        m_changed.notify_all();
    }
    bool put(Item item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready.size() < kAhead + (m_taken ? 1 : 0) || m_stop; });
        if (m_stop) return false;
        m_ready.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_ready;  // the front is the caller's while m_taken
    bool m_taken = false;
    bool m_done = false;
    bool m_stop = false;
    bool m_complete = false;
    std::thread m_worker;  // last: started once everything above is built
};

}  // namespace

bool CCLuaStack::loadChunksFromZIP(const char* zipFilePath)
{
    if (!zipFilePath) return false;
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string fullPath = utils->fullPathForFilename(zipFilePath);
    unsigned long size = 0;
    std::unique_ptr<unsigned char[]> data(utils->getFileData(fullPath.c_str(), "rb", &size));
    if (!data) {
        CCLog("[LUA ERROR] loadChunksFromZIP() - can not load file %s", zipFilePath);
        return false;
    }

    std::uint8_t* zipBytes = nullptr;
    std::size_t zipLen = 0;
    const char* why = nullptr;
    if (m_cipher.open(data.get(), size, &zipBytes, &zipLen, &why) == LuaChunkCipher::Outcome::Rejected) {
        CCLog("[LUA ERROR] loadChunksFromZIP() - load \"%s\": %s", zipFilePath, why);
        return false;
    }
    std::unique_ptr<ZipMemoryReader> zip = ZipMemoryReader::open(zipBytes, zipLen);
    if (!zip) {
        CCLog("[LUA ERROR] loadChunksFromZIP() - not a zip file: %s", zipFilePath);
        return false;
    }

    const int top = lua_gettop(m_state);
    lua_getglobal(m_state, "package");
    // Indexing a non-table outside a protected call would end the process.
    if (lua_istable(m_state, -1)) lua_getfield(m_state, -1, "preload");
    if (!lua_istable(m_state, -1)) {
        lua_settop(m_state, top);
        CCLog("[LUA ERROR] loadChunksFromZIP() - package.preload is not a table");
        return false;
    }
    const int preload = lua_gettop(m_state);
    int loaded = 0;
    // A worker inflates and decrypts the entries ahead while this thread parses them, one by
    // one in archive order; what the worker finds is logged here, in that order.
    ChunkPrefetch prefetch(*zip, m_cipher);
    while (ChunkPrefetch::Item* item = prefetch.next()) {
        if (item->zipError) {
            CCLog("[LUA ERROR] loadChunksFromZIP() - entry \"%s\" of %s: %s", item->entry.name.c_str(), zipFilePath,
                  item->why);
        } else if (luaLoadOpenedChunk(m_state, item->plain, item->plainLen, item->why, item->entry.name.c_str()) == 0) {
            lua_setfield(m_state, preload, item->entry.name.c_str());
            ++loaded;
        } else {
            lua_pop(m_state, 1);  // already logged
        }
    }
    const bool complete = prefetch.complete();
    lua_settop(m_state, top);
    if (!complete) {
        CCLog("[LUA ERROR] loadChunksFromZIP() - corrupt zip file: %s", zipFilePath);
        return false;
    }
    CCLog("loadChunksFromZIP() - loaded chunks count: %d", loaded);
    return true;
}

}  // namespace cocos2d
