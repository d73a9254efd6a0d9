# Keys, identifiers and endpoints are cache variables turned into one generated header,
# <quellan/BuildSettings.h>. The defaults below are DEVELOPMENT values; a release build
# passes its own with -D on the cmake command line. No key is ever logged.

set(QUELLAN_CHUNK_KEY "dev-chunk-key-not-for-release-00" CACHE STRING
    "Script chunk key (32 characters; the XXTEA routine uses the first 16 bytes). Development value.")
set(QUELLAN_CHUNK_SIGN "xcnojigspz" CACHE STRING "Sign bytes that start an encrypted script chunk")
set(QUELLAN_SCRAMBLE_KEY_0 "0x5A" CACHE STRING "Data-file scrambling key, entry 0 (low 8 bits used). Development value.")
set(QUELLAN_SCRAMBLE_KEY_1 "0xC3" CACHE STRING "Data-file scrambling key, entry 1 (low 8 bits used). Development value.")
set(QUELLAN_SCRAMBLE_KEY_2 "0x7E" CACHE STRING "Data-file scrambling key, entry 2 (low 8 bits used). Development value.")
set(QUELLAN_KIT_APP_ID "7037" CACHE STRING "Store kit application id (an integer): the store's id of this game")
set(QUELLAN_KIT_APP_KEY "dev-app-key-not-for-release" CACHE STRING "Store kit application key. Development value; never logged.")
set(QUELLAN_KIT_HASH_KEY "dev-hash-key-not-for-release" CACHE STRING "Key of the kit's keyed digest of component copies. Development value.")
set(QUELLAN_ANALYTICS_ID "DEV-ANALYTICS-ID" CACHE STRING "Analytics application id. Development value.")
set(QUELLAN_CHANNEL "13" CACHE STRING "Channel number reported to analytics (an integer)")
set(QUELLAN_SUPPORT_PHONE "000-00000000" CACHE STRING "Store support telephone number. Development value.")
set(QUELLAN_SUPPORT_CHAT "00000000" CACHE STRING "Store support chat number. Development value.")
set(QUELLAN_STORE_ENDPOINT "https://store.invalid" CACHE STRING "Store endpoint (scheme and host, no trailing slash)")
set(QUELLAN_INSTALL_MANIFEST_HOST "https://manifest.store.invalid" CACHE STRING
    "Store install-manifest host (https, scheme and host, no trailing slash); install links point at its /c/<text>.plist")
set(QUELLAN_STORE_WEB_HOST "https://www.store.invalid" CACHE STRING "Store web host (https, scheme and host, no trailing slash)")
set(QUELLAN_COMPONENT_UNPACK_LIMIT "268435456" CACHE STRING
    "Largest total unpacked size, in bytes, of a downloaded component archive (256 MiB by default)")
option(QUELLAN_ALLOW_PLAIN_HTTP "Allow plain http:// downloads and requests (off for release; tests enable it at run time for loopback)" OFF)

string(LENGTH "${QUELLAN_CHUNK_KEY}" _chunk_key_len)
if(NOT _chunk_key_len EQUAL 32)
  message(WARNING "QUELLAN_CHUNK_KEY should be 32 characters (it is ${_chunk_key_len})")
endif()
foreach(_host QUELLAN_INSTALL_MANIFEST_HOST QUELLAN_STORE_WEB_HOST)
  if(NOT ${_host} MATCHES "^https://[^/]+$")
    message(FATAL_ERROR "${_host} must be an https:// scheme and host without a path (it is '${${_host}}')")
  endif()
endforeach()
foreach(_number QUELLAN_KIT_APP_ID QUELLAN_CHANNEL)
  if(NOT ${_number} MATCHES "^-?[0-9]+$")
    message(FATAL_ERROR "${_number} must be an integer (it is '${${_number}}')")
  endif()
endforeach()
if(NOT QUELLAN_COMPONENT_UNPACK_LIMIT MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "QUELLAN_COMPONENT_UNPACK_LIMIT must be a positive number of bytes")
endif()
if(QUELLAN_ALLOW_PLAIN_HTTP)
  set(QUELLAN_ALLOW_PLAIN_HTTP_VALUE 1)
else()
  set(QUELLAN_ALLOW_PLAIN_HTTP_VALUE 0)
endif()

set(QUELLAN_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../config/BuildSettings.h.in
               ${QUELLAN_GENERATED_DIR}/quellan/BuildSettings.h @ONLY)

# Header-only target for the settings; plain C macros so the cross-compiled tool can use it too.
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${QUELLAN_GENERATED_DIR})
