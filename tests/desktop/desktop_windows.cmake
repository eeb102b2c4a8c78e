# kite.exe under Wine, where no WebView2 runtime exists: the failure dialog, its screenshot and
# exit status 1, for the built program, the program without its loader and the release zip.
if(WIN32 AND KITE_HAVE_WINDOWS_DESKTOP)
  add_executable(kite-read-dialog ${CMAKE_CURRENT_LIST_DIR}/read_dialog_windows.cpp)
  target_compile_options(kite-read-dialog PRIVATE ${KITE_WARNINGS} -municode)
  target_link_options(kite-read-dialog PRIVATE -municode)
  add_dependencies(kite_tests kite-read-dialog)

  set(KITE_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots)
  set(kite_dialog_test ${CMAKE_CURRENT_LIST_DIR}/windows_failure_dialog.sh ${KITE_WINE_PREFIX}
      $<TARGET_FILE:kite-read-dialog>)
  add_test(NAME desktop_windows_failure_dialog
           COMMAND ${kite_dialog_test} exe $<TARGET_FILE:kite> ${KITE_SCREENSHOTS} failure-dialog)
  add_test(NAME desktop_windows_missing_loader
           COMMAND ${kite_dialog_test} noloader $<TARGET_FILE:kite> ${KITE_SCREENSHOTS}
                   failure-dialog-no-loader)
  add_test(NAME desktop_windows_package
           COMMAND ${kite_dialog_test} zip ${KITE_PACKAGE_ZIP} ${KITE_SCREENSHOTS}
                   failure-dialog-from-zip)
  # Each copies the prefix (see windows_display_lib.sh); one at a time keeps one copy on disk.
  set_tests_properties(desktop_windows_failure_dialog desktop_windows_missing_loader
                       desktop_windows_package PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 180
                       RESOURCE_LOCK kite_desktop_windows)

  # The main window's frame and the program's resources, on a display of their own (kite_tests
  # runs without one).
  add_executable(kite_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/frame_windows_checks.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/resources_windows_checks.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/elevation_windows_checks.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/file_dialog_windows_checks.cpp
                 ${CMAKE_SOURCE_DIR}/src/desktop/window_webview2.cpp
                 ${CMAKE_SOURCE_DIR}/src/desktop/elevation_webview2.cpp
                 ${CMAKE_SOURCE_DIR}/src/desktop/file_dialog_webview2.cpp)
  target_compile_options(kite_desktop_tests PRIVATE ${KITE_WARNINGS})
  target_link_libraries(kite_desktop_tests PRIVATE kite_platform GTest::gtest GTest::gtest_main
                        user32 gdi32 shcore shell32 shlwapi version ole32 oleaut32 uuid)
  add_dependencies(kite_tests kite_desktop_tests)
  add_test(NAME desktop_windows_checks
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_with_display.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite_desktop_tests>)
  # Wine maps the root of the Unix file system to drive Z:.
  string(REPLACE "/" "\\" kite_exe_on_z "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kite.exe")
  set_tests_properties(desktop_windows_checks PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120
                       RESOURCE_LOCK kite_desktop_windows ENVIRONMENT "KITE_EXE=Z:${kite_exe_on_z}")
endif()

# The release check of kite.exe's import table; it reads the file and needs no Wine.
if(WIN32 AND KITE_HAVE_WINDOWS_DESKTOP)
  add_test(NAME desktop_windows_imports COMMAND ${KITE_IMPORTS_CHECK} ${KITE_OBJDUMP} $<TARGET_FILE:kite>)
endif()

# kite.exe with a stand-in for WebView2Loader.dll that plays the page: start-up, serving with
# the security policy, the page's channel, navigation and closing, all through the host's code.
if(WIN32 AND KITE_HAVE_WINDOWS_DESKTOP)
  set(fake_webview2 ${CMAKE_CURRENT_LIST_DIR}/fake_webview2)
  add_library(kite-fake-webview2 SHARED ${fake_webview2}/environment.c ${fake_webview2}/controller.c
              ${fake_webview2}/webview.c ${fake_webview2}/settings.c ${fake_webview2}/resources.c
              ${fake_webview2}/events.c ${fake_webview2}/page.c ${fake_webview2}/self_test.c
              ${fake_webview2}/objects.c ${fake_webview2}/record.c)
  set_target_properties(kite-fake-webview2 PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake-webview2)
  target_include_directories(kite-fake-webview2 SYSTEM PRIVATE ${KITE_WEBVIEW2_SDK}/include
                             ${KITE_WEBVIEW2_SHIM})
  target_compile_options(kite-fake-webview2 PRIVATE ${KITE_WARNINGS})
  target_link_libraries(kite-fake-webview2 PRIVATE ole32 user32)
  add_dependencies(kite_tests kite-fake-webview2)
  add_test(NAME desktop_windows_host
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_host_with_stand_in.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite> $<TARGET_FILE:kite-fake-webview2>)
  add_test(NAME desktop_windows_late_failure
           COMMAND ${kite_dialog_test} late $<TARGET_FILE:kite> ${KITE_SCREENSHOTS}
                   failure-dialog-late $<TARGET_FILE:kite-fake-webview2>)
  add_test(NAME desktop_windows_refused_set_up
           COMMAND ${kite_dialog_test} refused $<TARGET_FILE:kite> ${KITE_SCREENSHOTS}
                   failure-dialog-refused $<TARGET_FILE:kite-fake-webview2>)
  add_test(NAME desktop_windows_browser_ends_twice
           COMMAND ${kite_dialog_test} crash $<TARGET_FILE:kite> ${KITE_SCREENSHOTS}
                   failure-dialog-browser-ended $<TARGET_FILE:kite-fake-webview2>)
  add_test(NAME desktop_windows_drag_then_close
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_drag_then_close.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite> $<TARGET_FILE:kite-fake-webview2>)
  add_test(NAME desktop_windows_second_start
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_second_start.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite> $<TARGET_FILE:kite-fake-webview2> $<TARGET_FILE:kite-test-child>)
  add_test(NAME desktop_windows_danger_question
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_danger_question.sh ${KITE_WINE_PREFIX}
                   $<TARGET_FILE:kite> $<TARGET_FILE:kite-fake-webview2> $<TARGET_FILE:kite-read-dialog>)
  # The stand-in's other modes (windows_host_modes.sh): the window's state across a new
  # browser, Alt+F4, a page loading again mid-batch, a quick restart on the same data folder,
  # and the self-test.
  set(kite_mode_tests)
  foreach(mode restart-state keys batch-reload quick-restart self-test self-test-bad self-test-dead)
    string(REPLACE "-" "_" name ${mode})
    add_test(NAME desktop_windows_${name}
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows_host_modes.sh ${KITE_WINE_PREFIX}
                     $<TARGET_FILE:kite> $<TARGET_FILE:kite-fake-webview2> ${mode})
    list(APPEND kite_mode_tests desktop_windows_${name})
  endforeach()
  set_tests_properties(desktop_windows_host desktop_windows_late_failure
                       desktop_windows_refused_set_up desktop_windows_browser_ends_twice
                       desktop_windows_drag_then_close desktop_windows_second_start
                       desktop_windows_danger_question ${kite_mode_tests}
                       PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 240
                       RESOURCE_LOCK kite_desktop_windows)
endif()
