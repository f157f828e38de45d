# The built map page folder (${KAMVOR_MAP_DIR}): gm.html, its marker images,
# Leaflet and its licence. Leaflet comes from npm and is never committed.
set(KAMVOR_MAP_DIR ${CMAKE_BINARY_DIR}/map)
add_custom_target(kamvor_map_page ALL
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${KAMVOR_MAP_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/MapPageScript.cmake
  BYPRODUCTS ${KAMVOR_MAP_DIR}/map.qrc
  COMMENT "Map page with Leaflet"
  VERBATIM)
