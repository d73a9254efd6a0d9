/*
 * Lets Lua scripts call the process-wide LuaAssetsUtil object and hear from its background
 * download. A script gets the object from the class function and calls methods on it; each method
 * has checkCall verify the arguments, then makes the native call and pushes its answer, if there
 * is one. In the other direction, the download's reporter runs a line of script text in the
 * current engine. Opening the binding registers the class and then installs the reporter.
 */
#include "LuaAssetsUtilBinding.h"

#include <cstdio>
#include <string>

#include "AsyncDownload.h"
#include "CCScriptSupport.h"
#include "LuaAssetsUtil.h"
#include "LuaBindingSupport.h"

namespace {

using luabinding::Args;

// Checks the object and `strings` string arguments with nothing after them; self, or NULL
// once the error is raised (tolua's error does not return: nothing with a destructor may be
// alive here).
LuaAssetsUtil* checkCall(lua_State* L, int strings, const char* name)
{
    Args args(L);
    args.self("LuaAssetsUtil");
    // Argument 1 is the object, so the strings start at 2; copyFile's two sit at 2 and 3, and
    // end(4) refuses a further argument.
    for (int i = 0; i < strings; ++i) args.str(2 + i);
    return args.end(2 + strings).selfAs<LuaAssetsUtil>(name);
}

// The text belongs to Lua and stays valid while the argument is on the stack, which covers the
// native call it is read for. checkCall has refused nil before this.
const char* stringArg(lua_State* L, int index)
{
    return tolua_tostring(L, index, "");
}

int pushBoolean(lua_State* L, bool value)
{
    tolua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Lua copies the text up to its first zero byte, so value may be a temporary.
int pushString(lua_State* L, const std::string& value)
{
    tolua_pushstring(L, value.c_str());
    return 1;
}

int l_sharedLuaAsstsUtil(lua_State* L)
{
    Args args(L);
    // This is a class function, so argument 1 is the class table and not an object.
    if (!args.table(1, "LuaAssetsUtil").end(2).ok()) return args.fail("sharedLuaAsstsUtil");
    tolua_pushusertype(L, LuaAssetsUtil::sharedLuaAsstsUtil(), "LuaAssetsUtil");
    return 1;
}

int l_fileExist(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "fileExist");
    // The 0 stands for no results; the error raised in checkCall normally unwinds before it is
    // reached.
    return self ? pushBoolean(L, self->fileExist(stringArg(L, 2))) : 0;
}

int l_createDir(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "createDir");
    return self ? pushBoolean(L, self->createDir(stringArg(L, 2))) : 0;
}

int l_removeDir(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "removeDir");
    return self ? pushBoolean(L, self->removeDir(stringArg(L, 2))) : 0;
}

int l_copyFile(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 2, "copyFile");
    return self ? pushBoolean(L, self->copyFile(stringArg(L, 2), stringArg(L, 3))) : 0;
}

int l_unzip(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "unzip");
    return self ? pushBoolean(L, self->unzip(stringArg(L, 2))) : 0;
}

int l_unzipFromRootPath(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "unzipFromRootPath");
    return self ? pushBoolean(L, self->unzipFromRootPath(stringArg(L, 2))) : 0;
}

int l_syncDownload(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 2, "syncDownload");
    return self ? pushBoolean(L, self->syncDownload(stringArg(L, 2), stringArg(L, 3))) : 0;
}

int l_asyncDownload(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 2, "asyncDownload");
    // The boolean answers only the call; progress and the end of the download arrive through the
    // reporter set in bindAsyncDownloadToScripts.
    return self ? pushBoolean(L, self->asyncDownload(stringArg(L, 2), stringArg(L, 3))) : 0;
}

int l_readTextFile(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "readTextFile");
    return self ? pushString(L, self->readTextFile(stringArg(L, 2))) : 0;
}

int l_setWritableAsSearchPath(lua_State* L)
{
    // Zero strings means that any argument after the object is refused.
    LuaAssetsUtil* self = checkCall(L, 0, "setWritableAsSearchPath");
    if (self) self->setWritableAsSearchPath();
    return 0;
}

int l_setRootAsSearchPath(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 0, "setRootAsSearchPath");
    if (self) self->setRootAsSearchPath();
    return 0;
}

int l_cppVersion(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 0, "cppVersion");
    return self ? pushString(L, self->cppVersion()) : 0;
}

int l_fileMD5(lua_State* L)
{
    LuaAssetsUtil* self = checkCall(L, 1, "fileMD5");
    return self ? pushString(L, self->fileMD5(stringArg(L, 2))) : 0;
}

// Runs a script string with the script engine installed now (a restart replaces it).
void runScript(const char* text)
{
    // With no engine installed the text is dropped.
    if (cocos2d::CCScriptEngineProtocol* engine = cocos2d::CCScriptEngineManager::sharedManager()->getScriptEngine())
        engine->executeString(text);
}

}  // namespace

void bindAsyncDownloadToScripts()
{
    // The three functions capture nothing, least of all a Lua state, so they stay valid when the
    // state they were installed for closes.
    AsyncDownload::Reporter reporter;
    reporter.progress = [](double now, double total) {
        char text[256] = {0};
        // For example, now = 512 and total = 2048 give
        // "__asyncDownloadProgress(512.000000,2048.000000)".
        std::snprintf(text, sizeof text, "__asyncDownloadProgress(%f,%f)", now, total);
        runScript(text);
    };
    reporter.failed = [] { runScript("__asyncDownloadFail()"); };
    reporter.completed = [] { runScript("__asyncDownloadComplete()"); };
    AsyncDownload::shared().setReporter(std::move(reporter));
}

int tolua_LuaAssetsUtil_open(lua_State* tolua_S)
{
    // Scripts call the names listed here, while the name inside each function only fills its error
    // text, so a renaming has to change both.
    luabinding::openProcessWideClass(tolua_S, "LuaAssetsUtil",
                                     {{"sharedLuaAsstsUtil", l_sharedLuaAsstsUtil},
                                      {"fileExist", l_fileExist},
                                      {"createDir", l_createDir},
                                      {"removeDir", l_removeDir},
                                      {"copyFile", l_copyFile},
                                      {"unzip", l_unzip},
                                      {"unzipFromRootPath", l_unzipFromRootPath},
                                      {"syncDownload", l_syncDownload},
                                      {"asyncDownload", l_asyncDownload},
                                      {"readTextFile", l_readTextFile},
                                      {"setWritableAsSearchPath", l_setWritableAsSearchPath},
                                      {"setRootAsSearchPath", l_setRootAsSearchPath},
                                      {"cppVersion", l_cppVersion},
                                      {"fileMD5", l_fileMD5}});
    bindAsyncDownloadToScripts();
    return 1;
}
