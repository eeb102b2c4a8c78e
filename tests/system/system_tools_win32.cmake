# The system tools through kite-invoke.exe under Wine, against Wine's machine.
if(WIN32)
  add_test(NAME system_tools_win32
           COMMAND ${CMAKE_SOURCE_DIR}/tests/system/system_tools_win32.sh
                   ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite-invoke>)
  set_tests_properties(system_tools_win32 PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120
                       RESOURCE_LOCK wine_user_profile)
endif()
