# Debian packages (scripts/setup installs them). Each becomes an imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# The "lsqlite3" script module's database library.
find_package(SQLite3 REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET cairo pangocairo)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
# Debian's cpp-httplib is a compiled library: its flags (OpenSSL, zlib, brotli) must match.
# The sample store and the tests' loopback servers use it.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# tolua++ ships a static library built for Lua 5.1; LuaJIT provides that API.
find_library(TOLUAPP_LIBRARY NAMES tolua++5.1 tolua++ REQUIRED)
find_path(TOLUAPP_INCLUDE_DIR NAMES tolua++.h PATH_SUFFIXES lua5.1 REQUIRED)
add_library(toluapp INTERFACE)
target_link_libraries(toluapp INTERFACE ${TOLUAPP_LIBRARY} PkgConfig::LUAJIT)
target_include_directories(toluapp INTERFACE ${TOLUAPP_INCLUDE_DIR})

# The Lua 5.1 modules the engine preloads (cjson, zlib, socket.core, mime.core, lfs): Debian's
# static libraries, linked into the engine so that scripts get them from package.preload and
# never from a native library on disk.
add_library(lua_modules INTERFACE)
foreach(module cjson zlib socket mime filesystem)
  find_library(LUA_MODULE_${module} NAMES liblua5.1-${module}.a REQUIRED)
  target_link_libraries(lua_modules INTERFACE ${LUA_MODULE_${module}})
endforeach()
target_link_libraries(lua_modules INTERFACE PkgConfig::LUAJIT ZLIB::ZLIB)

if(QUELLAN_TESTS OR QUELLAN_FUZZ)
  find_package(GTest REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR NAMES httplib.h REQUIRED)
endif()
if(QUELLAN_TESTS AND NOT QUELLAN_FUZZ)
  # Debian's own Python, which has python3-protobuf (an encoder independent of ours).
  find_program(DEBIAN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
endif()
