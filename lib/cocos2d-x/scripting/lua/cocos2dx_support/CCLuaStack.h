#pragma once
// One Lua state (LuaJIT) with the engine's bindings, the script console, the script loader
// over the file utilities, encrypted chunks and chunk zips. Main thread only.
//
// Every execute call runs the script in protected mode with a traceback; an error is written
// to the engine log as "[LUA ERROR] <message and traceback>" and never thrown. The stack
// height after a call equals the height before it, on every path.
#include <functional>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "CCObject.h"
#include "LuaChunkCipher.h"

extern "C" {
#include "lua.h"
}

namespace cocos2d {

// A function that native code calls in a global table the scripts define, as
// PlatformForXQiOS.login(token) or IOSIapManager:checkTransaction(...).
struct ScriptTableCall {
    const char* table;        // the global's name
    const char* function;     // the field's name
    const char* errorPrefix;  // an error is logged as "<errorPrefix><error text>"
    bool tableAsSelf = false;      // the table goes first, as a method call
    bool skipNonFunction = true;   // false: a field that is not a function is called when it has
                                   // __call, else an error naming it is logged
};

// What became of a ScriptTableCall.
enum class ScriptCallOutcome {
    NoTable,     // the global is not a table: nothing called, nothing logged
    NoFunction,  // the field cannot be called (not a function, no __call): no script ran;
                 // unless skipNonFunction, "<errorPrefix>attempt to call method '<function>' of
                 // <table> (a <type> value)" is logged ("field" when not tableAsSelf)
    Failed,      // the call raised an error, which was logged
    Done,        // the function ran
};

class CCLuaStack : public CCObject {
public:
    // A new stack with a fresh Lua state; autoreleased. NULL when the state cannot be made.
    static CCLuaStack* create();
    ~CCLuaStack() override;

    lua_State* getLuaState() { return m_state; }
    // The stack that owns L (NULL when none).
    static CCLuaStack* stackForState(lua_State* L);

    // Appends path to package.path as "<old path>;<path>/?.lua".
    virtual void addSearchPath(const char* path);
    // Inserts a module loader into package.loaders right after the preload loader.
    virtual void addLuaLoader(lua_CFunction func);

    virtual void removeScriptObjectByCCObject(CCObject* pObj);
    virtual void removeScriptHandler(int nHandler);
    virtual int reallocateScriptHandler(int nHandler);

    // Runs a script text (never decrypted).
    virtual int executeString(const char* codes);
    // Reads the file through the file utilities, decrypts it when signed and runs it.
    virtual int executeScriptFile(const char* filename);
    // Calls a global function without arguments; a missing global or a non-function is a
    // skip that answers 0.
    virtual int executeGlobalFunction(const char* functionName);
    // Calls call.function of the global table call.table in protected mode with a traceback,
    // with the texts as arguments (nullopt is nil) and no result kept. An error is logged with
    // the engine log; an error value that is not a text (nor has __tostring) is logged as
    // "(error object is not a string)". The stack height after the call equals the height
    // before it, on every path.
    ScriptCallOutcome callTableFunction(const ScriptTableCall& call,
                                        std::initializer_list<std::optional<std::string_view>> texts = {});

    virtual void clean();  // empties the Lua stack
    virtual void pushInt(int intValue);
    virtual void pushFloat(float floatValue);
    virtual void pushBoolean(bool boolValue);
    virtual void pushString(const char* stringValue);
    virtual void pushString(const char* stringValue, int length);
    virtual void pushNil();
    // Pushes an engine object as typeName (nil for NULL); see tolua_fix.h for ownership.
    virtual void pushCCObject(CCObject* objectValue, const char* typeName);

    // Pushes the function of a handler id; false (and nothing pushed) when unknown.
    virtual bool pushFunctionByHandler(int nHandler);
    // Calls the function under the numArgs arguments on top of the stack and pops them all.
    // Answers the function's first result as an integer (number, or 1/0 for a boolean); 0
    // when it returned nothing else or failed (logged).
    virtual int executeFunction(int numArgs);
    virtual int executeFunctionByHandler(int nHandler, int numArgs);

    // Inside a script call: raises a script error with msg and does not return. Outside:
    // false.
    virtual bool handleAssert(const char* msg);

    // Chunks that start with sign are decrypted with the first 16 bytes of key (zero-padded
    // when shorter). Neither is ever logged.
    virtual void setXXTEAKeyAndSign(const char* key, int keyLen, const char* sign, int signLen);
    virtual void cleanupXXTEAKeyAndSign();

    // Reads the zip found for zipFilePath (decrypted first when the whole file is signed) and
    // registers each entry, decrypted when signed, in package.preload under its entry name.
    // Entries that fail to load are logged and skipped. False when the zip cannot be read.
    virtual bool loadChunksFromZIP(const char* zipFilePath);

    // Loads a chunk (decrypting a signed one) and pushes the function; on failure logs the
    // load error, pushes the message and answers non-zero, like luaL_loadbuffer.
    int luaLoadBuffer(lua_State* L, const char* chunk, int chunkSize, const char* chunkName);
    // The same on a buffer the caller owns: a signed chunk is decrypted in place.
    int luaLoadChunkInPlace(lua_State* L, unsigned char* chunk, std::size_t chunkSize, const char* chunkName);
    // The second half of luaLoadChunkInPlace, for bytes the cipher has already opened (`why`
    // not null: it rejected them, and this logs and pushes that message).
    int luaLoadOpenedChunk(lua_State* L, const std::uint8_t* plain, std::size_t plainLen, const char* why,
                           const char* chunkName);

    const LuaChunkCipher& chunkCipher() const { return m_cipher; }

    // Told of each script error a stack logs: a script text or file that does not load or is
    // not there, and every call that raises. `wholeFile` is true for errors of a script file
    // run by executeScriptFile from native code (as the start-up script is), false for
    // errors of callbacks and script texts. One observer for the process (the runner's);
    // empty: none. Main thread.
    using ErrorObserver = std::function<void(bool wholeFile)>;
    static void setErrorObserver(ErrorObserver observer);

    // Stops the scripts of every stack, from any thread, for good: each state raises "the
    // script was stopped" at every instruction it runs from then on (a script's pcall catches
    // one such error, and the next instruction raises again), stacks made later too; the
    // queries of the "lsqlite3" databases under way are interrupted and no statement runs on
    // any of them from then on. Code the interpreter does not run (a loop compiled by the JIT,
    // other native code, finalizers while a state closes) goes on. Call it again to interrupt
    // a query that had started just as the scripts were stopped.
    static void stopAllScripts();

protected:
    friend class CCLuaEngine;  // owns its stack outright, so that deleting the engine closes the state
    CCLuaStack();
    bool init();

    lua_State* m_state;
    int m_callFromLua;  // nesting depth of protected calls in progress
    int m_fileDepth = 0;  // executeScriptFile calls in progress
    void reportError();
    bool m_closing;
    LuaChunkCipher m_cipher;
};

}  // namespace cocos2d
