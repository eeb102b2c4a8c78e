# kite --self-test in a real window under Xvfb, against a sandbox of its own.
if(TARGET kite AND NOT WIN32)
  find_program(KITE_XVFB_RUN xvfb-run REQUIRED)
  add_test(NAME kite_self_test
           COMMAND ${KITE_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
                   ${CMAKE_SOURCE_DIR}/tests/desktop/self_test_e2e.sh $<TARGET_FILE:kite> $<TARGET_FILE:kite-invoke>)
  set_tests_properties(kite_self_test PROPERTIES TIMEOUT 360)
endif()
