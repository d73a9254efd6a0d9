// Arbitrary bytes as an encrypted script chunk and as a chunk zip (the whole file possibly
// encrypted, each entry possibly encrypted). Chunks are loaded as source text only: LuaJIT
// does not verify bytecode, so bytecode can only come from the game's own signed files.
#include <quellan/BuildSettings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "LuaChunkCipher.h"
#include "ZipMemoryReader.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

lua_State* state()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        return s;
    }();
    return L;
}

const cocos2d::LuaChunkCipher& cipher()
{
    static cocos2d::LuaChunkCipher c = [] {
        cocos2d::LuaChunkCipher made;
        made.setKeyAndSign(QUELLAN_CHUNK_KEY, 32, QUELLAN_CHUNK_SIGN, std::strlen(QUELLAN_CHUNK_SIGN));
        return made;
    }();
    return c;
}

void loadChunk(std::uint8_t* bytes, std::size_t size)
{
    std::uint8_t* plain = nullptr;
    std::size_t plainLen = 0;
    const char* why = nullptr;
    if (cipher().open(bytes, size, &plain, &plainLen, &why) == cocos2d::LuaChunkCipher::Outcome::Rejected) return;
    if (plainLen > 0 && plain[0] == LUA_SIGNATURE[0]) return;  // bytecode: see above
    lua_State* L = state();
    luaL_loadbufferx(L, reinterpret_cast<const char*>(plain), plainLen, "=fuzz", "t");
    lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As one chunk.
    std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[size ? size : 1]);
    if (size) std::memcpy(chunk.get(), data, size);
    loadChunk(chunk.get(), size);

    // As a chunk zip.
    std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size ? size : 1]);
    if (size) std::memcpy(file.get(), data, size);
    std::uint8_t* zipBytes = nullptr;
    std::size_t zipLen = 0;
    const char* why = nullptr;
    if (cipher().open(file.get(), size, &zipBytes, &zipLen, &why) == cocos2d::LuaChunkCipher::Outcome::Rejected)
        return 0;
    auto zip = cocos2d::ZipMemoryReader::open(zipBytes, zipLen);
    if (!zip) return 0;
    zip->forEachFile(
        [](cocos2d::ZipMemoryReader::Entry& entry) {
            loadChunk(entry.bytes.get(), entry.size);
            return true;
        },
        nullptr);
    lua_gc(state(), LUA_GCCOLLECT, 0);
    return 0;
}
