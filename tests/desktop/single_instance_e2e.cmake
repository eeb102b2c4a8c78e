# One window per machine: a second start of kite hands over to the running one.
if(TARGET kite AND NOT WIN32)
  find_program(KITE_XVFB_RUN xvfb-run REQUIRED)
  add_test(NAME kite_single_instance
           COMMAND ${KITE_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
                   ${CMAKE_SOURCE_DIR}/tests/desktop/single_instance_e2e.sh $<TARGET_FILE:kite>
                   $<TARGET_FILE:kite-test-child>)
  set_tests_properties(kite_single_instance PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
