# The committed default of the kit's application id is the store's id of this game (7037); a
# release build may pass its own, which this does not look at.
# Run as: cmake -DSETTINGS=<cmake/BuildSettings.cmake> -P CommittedKitAppId.cmake
file(STRINGS "${SETTINGS}" line REGEX "^set\\(QUELLAN_KIT_APP_ID ")
if(NOT line MATCHES "^set\\(QUELLAN_KIT_APP_ID \"([^\"]*)\"")
  message(FATAL_ERROR "no default for QUELLAN_KIT_APP_ID in ${SETTINGS}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "7037")
  message(FATAL_ERROR "the committed kit application id is ${CMAKE_MATCH_1}, not 7037")
endif()
