# The sandbox's stand-ins for the Windows tools: one program, kite-standin, that acts as the tool
# named by its argv[0]. Each tools/sandbox/tool_NAME.cpp defines
#   int tool_NAME(kite::standin::Context&, std::span<const std::string> args);
# and the table below is generated from the file names.
file(GLOB KITE_STANDIN_TOOLS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sandbox/tool_*.cpp)
set(decls "")
set(rows "")
foreach(f IN LISTS KITE_STANDIN_TOOLS)
  get_filename_component(stem ${f} NAME_WE)
  string(REGEX REPLACE "^tool_" "" name ${stem})
  string(APPEND decls "int tool_${name}(Context&, std::span<const std::string>);\n")
  string(APPEND rows "    {\"${name}\", &tool_${name}},\n")
endforeach()
set(KITE_STANDIN_TABLE ${CMAKE_BINARY_DIR}/generated/standin_table.cpp)
file(CONFIGURE OUTPUT ${KITE_STANDIN_TABLE} CONTENT
"// Generated from the tools/sandbox/tool_*.cpp file names; do not edit.
#include \"standin.h\"
namespace kite::standin {
${decls}
std::span<const Tool> tools() {
  static constexpr Tool table[] = {
${rows}    {\"\", nullptr},
  };
  return {table, std::size(table) - 1};
}
}  // namespace kite::standin
")
file(GLOB KITE_STANDIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sandbox/*.cpp)
add_executable(kite-standin ${KITE_STANDIN_SOURCES} ${KITE_STANDIN_TABLE})
target_include_directories(kite-standin PRIVATE ${CMAKE_SOURCE_DIR}/tools/sandbox)
target_compile_options(kite-standin PRIVATE ${KITE_WARNINGS})
target_link_libraries(kite-standin PRIVATE kite_platform)
