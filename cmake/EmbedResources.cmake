# Compiles files into a C++ source as byte arrays with a name table, so the
# Qt-free core can serve built-in resources.

function(kamvor_embed_resources OUT_CPP)
  set(files ${ARGN})
  add_custom_command(
    OUTPUT ${OUT_CPP}
    COMMAND ${CMAKE_COMMAND} -DOUT=${OUT_CPP} "-DFILES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResourcesScript.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedResourcesScript.cmake
    COMMENT "Embedding resources"
    VERBATIM)
endfunction()
