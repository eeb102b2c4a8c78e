# The front end's files (ui/dist, written by `npm run build` in ui/) as a generated C++ table,
# shared by the desktop program of both builds. Sets KITE_ASSETS_SOURCE.
find_program(KITE_NODE node REQUIRED)
set(KITE_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
file(GLOB_RECURSE KITE_UI_FILES CONFIGURE_DEPENDS ${KITE_UI_DIST}/*)
set(KITE_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
add_custom_command(
  OUTPUT ${KITE_ASSETS_SOURCE}
  COMMAND ${KITE_NODE} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs ${KITE_UI_DIST} ${KITE_ASSETS_SOURCE}
  DEPENDS ${KITE_UI_FILES} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs
  COMMENT "Embedding the front end from ui/dist")
