# The desktop program of the linux build: GTK 3 + WebKitGTK 4.1, the front end embedded from
# ui/dist (built by `npm run build` in ui/).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KITE_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
find_program(KITE_NODE node REQUIRED)

set(KITE_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
file(GLOB_RECURSE KITE_UI_FILES CONFIGURE_DEPENDS ${KITE_UI_DIST}/*)
set(KITE_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
add_custom_command(
  OUTPUT ${KITE_ASSETS_SOURCE}
  COMMAND ${KITE_NODE} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs ${KITE_UI_DIST} ${KITE_ASSETS_SOURCE}
  DEPENDS ${KITE_UI_FILES} ${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs
  COMMENT "Embedding the front end from ui/dist")

add_executable(kite ${CMAKE_SOURCE_DIR}/src/platform/desktop_gtk.cpp ${KITE_ASSETS_SOURCE})
target_compile_options(kite PRIVATE ${KITE_WARNINGS})
target_link_libraries(kite PRIVATE kite_engine PkgConfig::KITE_WEBKIT)
