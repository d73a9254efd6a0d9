/*
 * Turns a module name into a path, looks for that file in two places and loads what it finds for
 * `require`. The answer follows Lua's loader protocol: a function when the chunk loads, a text
 * saying what was tried when there is nothing to load, and a raised error when the file was read
 * but does not load. Decryption comes from the stack that owns the state, which is looked up on
 * each call.
 */
#include "Cocos2dxLuaLoader.h"

#include <functional>
#include <memory>
#include <string>

#include "CCFileUtils.h"
#include "CCLuaStack.h"

extern "C" {
#include "lauxlib.h"
}

using namespace cocos2d;

namespace {

// "a.b" and "a.b.lua" both name a/b.lua.
std::string moduleRelativePath(std::string name)
{
    // The suffix goes before the dots are replaced, since afterwards "a.b.lua" would read
    // "a/b/lua" and nothing would match.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
    for (char& c : name) {
        if (c == '.') c = '/';
    }
    return name;
}

// The absolute files package.path names for the module, in order.
void forEachPackagePathFile(lua_State* L, const std::string& modulePath, std::string* tried,
                            const std::function<bool(const std::string&)>& visit)
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "path");
    std::string templates = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    // The path is copied before this pop, after which Lua may free it.
    lua_pop(L, 2);
    std::size_t start = 0;
    // The last template has no ';' after it: end becomes the size, start moves one past it and the
    // loop ends.
    while (start <= templates.size()) {
        std::size_t end = templates.find(';', start);
        if (end == std::string::npos) end = templates.size();
        std::string pattern = templates.substr(start, end - start);
        start = end + 1;
        // Relative templates are left to Lua's own file loader (they name the working folder).
        if (pattern.empty() || pattern[0] != '/') continue;
        std::string file;
        for (char c : pattern) {
            if (c == '?') file += modulePath;
            else file += c;
        }
        tried->append("\n\tno file '").append(file).append("'");
        if (visit(file)) return;
    }
}

}  // namespace

int cocos2dx_lua_loader(lua_State* L)
{
    const std::string moduleName = luaL_checkstring(L, 1);
    CCLuaStack* stack = CCLuaStack::stackForState(L);
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
    const std::string modulePath = moduleRelativePath(moduleName);
    const std::string relative = modulePath + ".lua";

    std::string found;
    const std::string resolved = utils->fullPathForFilename(relative.c_str());
    std::string tried = "\n\tno file '" + relative + "' in the resource search paths";
    // Only an absolute path to an existing file counts as found; otherwise package.path gets its
    // turn.
    if (utils->isAbsolutePath(resolved) && utils->isFileExist(resolved)) {
        found = resolved;
    } else {
        forEachPackagePathFile(L, modulePath, &tried, [&](const std::string& file) {
            if (!utils->isFileExist(file)) return false;
            found = file;
            return true;
        });
    }
    if (found.empty()) {
        // `require` adds this text to its own error message and goes on to the next loader.
        lua_pushstring(L, tried.c_str());
        return 1;
    }

    unsigned long size = 0;
    std::unique_ptr<unsigned char[]> chunk(utils->getFileData(found.c_str(), "rb", &size));
    if (!chunk) {
        lua_pushfstring(L, "\n\tcannot read '%s'", found.c_str());
        return 1;
    }
    // The '@' marks the name as a file, so Lua's messages show the path instead of quoting the
    // source.
    const std::string chunkName = "@" + found;
    int status;
    if (stack) {
        status = stack->luaLoadChunkInPlace(L, chunk.get(), size, chunkName.c_str());
    } else {
        status = luaL_loadbuffer(L, reinterpret_cast<const char*>(chunk.get()), size, chunkName.c_str());
    }
    chunk.reset();  // nothing of ours is left to free when the error below unwinds
    if (status != 0) {
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", moduleName.c_str(), found.c_str(),
                          lua_tostring(L, -1));
    }
    return 1;
}
