if(NOT WIN32)
  add_test(NAME system_tools_sandbox
           COMMAND ${CMAKE_SOURCE_DIR}/tests/system/system_tools_sandbox.sh $<TARGET_FILE:kite-invoke>)
  set_tests_properties(system_tools_sandbox PROPERTIES TIMEOUT 120)
endif()
