# The platform's areas, lowest first: an area includes and links only the areas before it.
set(QUELLAN_PLATFORM_AREAS base files runtime net services ui)

# Stops with an error when
#  - a file of an area includes a platform header of an area after it,
#  - a file anywhere else includes a platform header without naming its area, or
#  - an area's library links an area after it.
# Runs when the build is configured; the platform_area_check target runs the include part again
# on every build (cmake -P this file), so a new include against the order fails at once.
function(quellan_platform_area_index path out)
  set(index -1)
  if(path MATCHES "^platform/([a-z]+)/")
    list(FIND QUELLAN_PLATFORM_AREAS "${CMAKE_MATCH_1}" index)
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

function(quellan_check_platform_includes root)
  set(problems "")
  file(GLOB_RECURSE sources RELATIVE ${root}
       ${root}/platform/*.h ${root}/platform/*.cpp ${root}/Class/*.h ${root}/Class/*.cpp
       ${root}/Class/*.mm ${root}/lib/*.h ${root}/lib/*.cpp ${root}/ios/*.h ${root}/ios/*.cpp
       ${root}/ios/*.mm ${root}/sources/*.h ${root}/sources/*.cpp ${root}/desktop/*.h
       ${root}/desktop/*.cpp ${root}/tests/*.h ${root}/tests/*.cpp ${root}/fuzz/*.h
       ${root}/fuzz/*.cpp ${root}/bench/*.h ${root}/bench/*.cpp ${root}/samples/*.h
       ${root}/samples/*.cpp ${root}/tools/*.h ${root}/tools/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${root}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/")
    if(NOT includes)
      continue()
    endif()
    quellan_platform_area_index("${source}" own)
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      quellan_platform_area_index("${header}" used)
      if(used EQUAL -1)
        string(APPEND problems "\n  ${source}: \"${header}\" names no platform area")
      elseif(own GREATER -1 AND used GREATER own)
        string(APPEND problems "\n  ${source}: \"${header}\" is in an area after this file's")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Platform includes against the area order "
                        "(${QUELLAN_PLATFORM_AREAS}):${problems}")
  endif()
endfunction()

function(quellan_check_platform_areas)
  quellan_check_platform_includes(${CMAKE_SOURCE_DIR})
  set(problems "")
  set(index 0)
  foreach(area ${QUELLAN_PLATFORM_AREAS})
    get_target_property(links platform_${area} LINK_LIBRARIES)
    foreach(link ${links})
      if(link MATCHES "^platform_([a-z]+)$")
        list(FIND QUELLAN_PLATFORM_AREAS "${CMAKE_MATCH_1}" used)
        if(NOT used LESS index)
          string(APPEND problems "\n  platform_${area} links ${link}")
        endif()
      elseif(link STREQUAL "platform")
        string(APPEND problems "\n  platform_${area} links the whole platform")
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  if(problems)
    message(FATAL_ERROR "Platform areas link against the area order "
                        "(${QUELLAN_PLATFORM_AREAS}):${problems}")
  endif()
  add_custom_target(platform_area_check ALL
    COMMAND ${CMAKE_COMMAND} -DQUELLAN_ROOT=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/PlatformAreas.cmake
    COMMENT "Checking platform includes against the area order" VERBATIM)
  foreach(area ${QUELLAN_PLATFORM_AREAS})
    add_dependencies(platform_${area} platform_area_check)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QUELLAN_ROOT)
  quellan_check_platform_includes(${QUELLAN_ROOT})
endif()
