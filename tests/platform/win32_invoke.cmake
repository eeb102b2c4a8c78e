# kite-invoke.exe under Wine, against the real (Wine's) machine.
if(WIN32)
  add_test(NAME win32_invoke
           COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/win32_invoke.sh
                   ${CMAKE_SOURCE_DIR}/tools/wine-run.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite-invoke>)
  # Both change the prefix's user folders; under ctest -j they take turns.
  set_tests_properties(win32_invoke PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120
                       RESOURCE_LOCK wine_user_profile)
  set_tests_properties(kite_tests PROPERTIES RESOURCE_LOCK wine_user_profile)
endif()
