# A front-end build folder as a generated C++ asset table (tools/embed_assets.mjs).
# kite_embed_assets(DIST OUT): OUT is regenerated whenever a file under DIST changes.
find_program(KITE_NODE node REQUIRED)
function(kite_embed_assets dist out)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dist}/*)
  file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${dist})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${KITE_NODE} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs ${dist} ${out}
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs
    COMMENT "Embedding the front end from ${shown}")
endfunction()

# The product's page (ui/dist, written by `npm run build` in ui/), shared by the desktop program
# of both builds. Sets KITE_ASSETS_SOURCE.
set(KITE_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
set(KITE_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
kite_embed_assets(${KITE_UI_DIST} ${KITE_ASSETS_SOURCE})
