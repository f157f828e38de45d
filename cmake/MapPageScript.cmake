# Assembles the map page folder: the page and its images from resources/map,
# Leaflet from node_modules (npm ci first when needed), and a .qrc listing it.
# -DSRC=<source dir> -DOUT=<output folder>
execute_process(COMMAND bash ${SRC}/scripts/npm_ensure.sh RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed: Leaflet for the map page is missing")
endif()
file(MAKE_DIRECTORY ${OUT})
set(pairs
  "${SRC}/resources/map/gm.html|gm.html"
  "${SRC}/resources/map/gm_MarkerS.png|gm_MarkerS.png"
  "${SRC}/resources/map/gm_MarkerF.png|gm_MarkerF.png"
  "${SRC}/resources/map/gm_MarkerP.png|gm_MarkerP.png"
  "${SRC}/resources/map/gm_MarkerA.png|gm_MarkerA.png"
  "${SRC}/resources/map/gm_MarkerB.png|gm_MarkerB.png"
  "${SRC}/node_modules/leaflet/dist/leaflet.js|leaflet.js"
  "${SRC}/node_modules/leaflet/dist/leaflet.css|leaflet.css"
  "${SRC}/node_modules/leaflet/LICENSE|LICENSE-leaflet.txt")
set(qrc "<RCC>\n  <qresource prefix=\"/map\">\n")
foreach(pair IN LISTS pairs)
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 from)
  list(GET parts 1 name)
  if(NOT EXISTS ${from})
    message(FATAL_ERROR "map page: ${from} is missing")
  endif()
  file(COPY_FILE ${from} ${OUT}/${name} ONLY_IF_DIFFERENT)
  string(APPEND qrc "    <file>${name}</file>\n")
endforeach()
string(APPEND qrc "  </qresource>\n</RCC>\n")
set(qrc_file ${OUT}/map.qrc)
if(EXISTS ${qrc_file})
  file(READ ${qrc_file} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL qrc)
  file(WRITE ${qrc_file} "${qrc}")
endif()
