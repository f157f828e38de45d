# The built map page folder (${KAMVOR_MAP_DIR}): gm.html, its marker images,
# Leaflet and its licence. Leaflet comes from npm and is never committed.
set(KAMVOR_MAP_DIR ${CMAKE_BINARY_DIR}/map)
add_custom_target(kamvor_map_page ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${KAMVOR_MAP_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/MapPageScript.cmake
  BYPRODUCTS ${KAMVOR_MAP_DIR}/map.qrc
  COMMENT "Map page with Leaflet"
  VERBATIM)
# Once at configure time as well, so that the resource compiler finds the files.
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${KAMVOR_MAP_DIR}
                        -P ${CMAKE_SOURCE_DIR}/cmake/MapPageScript.cmake
                RESULT_VARIABLE kamvor_map_rc)
if(NOT kamvor_map_rc EQUAL 0)
  message(FATAL_ERROR "The map page could not be assembled (npm ci?)")
endif()
set(KAMVOR_MAP_FILES gm.html gm_MarkerS.png gm_MarkerF.png gm_MarkerP.png gm_MarkerA.png gm_MarkerB.png
    leaflet.js leaflet.css LICENSE-leaflet.txt)
