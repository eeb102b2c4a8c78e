# The program's command line: against a fresh sandbox on Linux, in a console under Wine.
if(TARGET kite AND NOT WIN32)
  add_test(NAME kite_command_line_sandbox
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/command_line_sandbox.sh $<TARGET_FILE:kite>)
  # The toggles the program was built with, from the page's catalogue.
  set_tests_properties(kite_command_line_sandbox PROPERTIES TIMEOUT 180
                       ENVIRONMENT KITE_CATALOGUE_TOGGLES=${KITE_CATALOGUE_TABLE})
endif()
if(WIN32 AND KITE_HAVE_WINDOWS_DESKTOP)
  # Starts kite.exe as a management tool or a shortcut would and tells its whole exit status.
  add_executable(kite-run-child ${CMAKE_CURRENT_LIST_DIR}/run_child_windows.cpp)
  target_compile_options(kite-run-child PRIVATE ${KITE_WARNINGS} -municode)
  target_link_options(kite-run-child PRIVATE -municode)
  add_dependencies(kite_tests kite-run-child)

  add_test(NAME kite_command_line_windows
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/command_line_windows.sh ${CMAKE_SOURCE_DIR}/tools/wine-run.sh
                   ${KITE_WINE_PREFIX} $<TARGET_FILE:kite> $<TARGET_FILE:kite-run-child>)
  set_tests_properties(kite_command_line_windows PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180
                       RESOURCE_LOCK wine_user_profile ENVIRONMENT KITE_CATALOGUE_TOGGLES=${KITE_CATALOGUE_TABLE})
  # Without a console the answer comes in a message box.
  add_test(NAME kite_command_line_message_box
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/command_line_box_windows.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite> $<TARGET_FILE:kite-run-child> $<TARGET_FILE:kite-read-dialog>)
  set_tests_properties(kite_command_line_message_box PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180
                       RESOURCE_LOCK kite_desktop_windows)
endif()
