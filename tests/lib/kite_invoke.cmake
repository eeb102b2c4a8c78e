if(NOT WIN32)
  add_test(NAME kite_invoke_sandbox
           COMMAND ${CMAKE_SOURCE_DIR}/tests/lib/kite_invoke_sandbox.sh $<TARGET_FILE:kite-invoke>)
endif()
