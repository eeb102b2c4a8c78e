# The desktop program of the windows build: kite.exe, a WebView2 host compiled against the
# SDK's own header. The SDK comes from NuGet (tools/deps-nuget.sh restores it into build/nuget);
# without it the program is skipped and everything else still builds.
file(STRINGS ${CMAKE_SOURCE_DIR}/tools/webview2/restore.csproj KITE_WEBVIEW2_PIN
     REGEX "Include=\"Microsoft.Web.WebView2\" Version=\"[^\"]+\"")
string(REGEX REPLACE ".*Version=\"([^\"]+)\".*" "\\1" KITE_WEBVIEW2_VERSION "${KITE_WEBVIEW2_PIN}")
set(KITE_NUGET_DIR ${CMAKE_SOURCE_DIR}/build/nuget CACHE PATH
    "Folder that tools/deps-nuget.sh restored the WebView2 SDK into")
set(KITE_WEBVIEW2_SDK ${KITE_NUGET_DIR}/microsoft.web.webview2/${KITE_WEBVIEW2_VERSION}/build/native)
if(NOT EXISTS ${KITE_WEBVIEW2_SDK}/include/WebView2.h)
  message(STATUS "kite.exe is skipped: the WebView2 SDK ${KITE_WEBVIEW2_VERSION} is not in "
                 "${KITE_NUGET_DIR} (tools/deps-nuget.sh restores it with the dotnet CLI)")
  set(KITE_HAVE_WINDOWS_DESKTOP OFF CACHE INTERNAL "kite.exe is built")
  return()
endif()
set(KITE_HAVE_WINDOWS_DESKTOP ON CACHE INTERNAL "kite.exe is built")

# The SDK's header includes "EventToken.h"; MinGW-w64 ships it in lower case.
set(KITE_WEBVIEW2_SHIM ${CMAKE_BINARY_DIR}/generated/webview2-shim)
file(MAKE_DIRECTORY ${KITE_WEBVIEW2_SHIM})
file(CONFIGURE OUTPUT ${KITE_WEBVIEW2_SHIM}/EventToken.h CONTENT "#include <eventtoken.h>\n")

include(${CMAKE_SOURCE_DIR}/cmake/embed_assets.cmake)

# Resources: the icon drawn from the logo, the manifest and the version block.
find_program(KITE_CONVERT NAMES convert REQUIRED)
set(KITE_RESOURCES ${CMAKE_BINARY_DIR}/generated/resources)
set(KITE_ICON_FILE ${KITE_RESOURCES}/kite.ico)
set(KITE_MANIFEST_FILE ${KITE_RESOURCES}/kite.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/desktop/resources/kite.manifest.in ${KITE_MANIFEST_FILE} @ONLY)
add_custom_command(
  OUTPUT ${KITE_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KITE_RESOURCES}
  COMMAND ${KITE_CONVERT} ${CMAKE_SOURCE_DIR}/ui/public/logo.png
          -define icon:auto-resize=256,64,48,32,24,16 ${KITE_ICON_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/public/logo.png
  COMMENT "Drawing kite.ico from the logo")
configure_file(${CMAKE_SOURCE_DIR}/src/desktop/resources/kite.rc.in ${KITE_RESOURCES}/kite.rc @ONLY)
set_source_files_properties(${KITE_RESOURCES}/kite.rc PROPERTIES
  OBJECT_DEPENDS "${KITE_ICON_FILE};${KITE_MANIFEST_FILE}")

file(GLOB KITE_HOST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/*_webview2.cpp)
add_executable(kite WIN32 ${KITE_HOST_SOURCES} ${KITE_ASSETS_SOURCE} ${KITE_RESOURCES}/kite.rc)
target_include_directories(kite SYSTEM PRIVATE ${KITE_WEBVIEW2_SDK}/include ${KITE_WEBVIEW2_SHIM})
target_compile_options(kite PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KITE_WARNINGS}>)
target_link_libraries(kite PRIVATE kite_engine ole32 oleaut32 uuid shell32 shlwapi shcore user32)
kite_check_imports(kite)

# A DLL outside Windows' KnownDLLs that kite.exe imports the usual way is looked for beside the
# program first, which for a program run from a downloads folder lets any file placed there
# run as part of it. Such DLLs are delay-loaded instead: WinMain first limits loading by name
# to the system folder. The import table then holds KnownDLLs only (desktop_windows_imports).
find_program(KITE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
set(KITE_DELAY_IMPORTS "powrprof.dll:CallNtPowerInformation")
foreach(entry IN LISTS KITE_DELAY_IMPORTS)
  string(REPLACE ":" ";" parts "${entry}")
  list(POP_FRONT parts dll)
  string(REPLACE ".dll" "" stem "${dll}")
  set(def ${CMAKE_BINARY_DIR}/generated/delay/${stem}.def)
  set(library ${CMAKE_BINARY_DIR}/generated/delay/lib${stem}-delay.a)
  list(JOIN parts "\n" exports)
  file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  add_custom_command(OUTPUT ${library}
    COMMAND ${KITE_DLLTOOL} --input-def ${def} --dllname ${dll} --output-delaylib ${library}
    DEPENDS ${def}
    COMMENT "Delay-import library for ${dll}")
  add_custom_target(kite_delay_${stem} DEPENDS ${library})
  add_dependencies(kite kite_delay_${stem})
  # Whole, so its entries win over the ordinary import library that kite_platform links.
  target_link_options(kite PRIVATE "LINKER:--whole-archive" ${library} "LINKER:--no-whole-archive")
  set_property(TARGET kite APPEND PROPERTY LINK_DEPENDS ${library})
endforeach()

# The loader is loaded at run time from beside the program.
set(KITE_WEBVIEW2_LOADER ${KITE_WEBVIEW2_SDK}/x64/WebView2Loader.dll)
add_custom_command(TARGET kite POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KITE_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:kite>)

# The release package: the program, its loader and what it changes on a PC, in a zip and in a
# per-machine MSI (wixl), both signed when KITE_SIGN_PFX and KITE_SIGN_PASSWORD are set.
set(KITE_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package/stage)
set(KITE_PACKAGE_NAME KiteZozovovaz-${PROJECT_VERSION}-windows-x64)
set(KITE_PACKAGE_ZIP ${CMAKE_BINARY_DIR}/package/${KITE_PACKAGE_NAME}.zip)
set(KITE_PACKAGE_MSI ${CMAKE_BINARY_DIR}/package/${KITE_PACKAGE_NAME}.msi)
set(KITE_PACKAGE_WXS ${CMAKE_SOURCE_DIR}/tools/package/kite.wxs)
set(KITE_PACK ${CMAKE_SOURCE_DIR}/tools/package/pack.sh)
configure_file(${CMAKE_SOURCE_DIR}/tools/package/README.txt ${KITE_PACKAGE_STAGE}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
find_program(KITE_WIXL wixl REQUIRED)
find_program(KITE_OSSLSIGNCODE osslsigncode REQUIRED)
# No package holds a kite.exe that imports a DLL outside KnownDLLs.
find_program(KITE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(KITE_IMPORTS_CHECK ${CMAKE_SOURCE_DIR}/tests/desktop/windows_imports_known.sh)
add_custom_command(
  OUTPUT ${KITE_PACKAGE_ZIP} ${KITE_PACKAGE_MSI}
  COMMAND ${KITE_IMPORTS_CHECK} ${KITE_OBJDUMP} $<TARGET_FILE:kite>
  COMMAND ${KITE_PACK} ${PROJECT_VERSION} ${KITE_PACKAGE_STAGE} $<TARGET_FILE:kite> ${KITE_WEBVIEW2_LOADER}
          ${KITE_PACKAGE_WXS} ${KITE_PACKAGE_ZIP} ${KITE_PACKAGE_MSI}
  DEPENDS kite ${KITE_WEBVIEW2_LOADER} ${KITE_PACKAGE_STAGE}/README.txt ${KITE_IMPORTS_CHECK} ${KITE_PACK}
          ${KITE_PACKAGE_WXS}
  COMMENT "Packing ${KITE_PACKAGE_ZIP} and ${KITE_PACKAGE_MSI}")
add_custom_target(kite_package ALL DEPENDS ${KITE_PACKAGE_ZIP} ${KITE_PACKAGE_MSI})
