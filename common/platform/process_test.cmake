# The child program of the process runner's tests: a small program that shows what it was
# given (arguments, session, standard input) and misbehaves on request (sleeps, signals,
# grandchildren, endless writing). The tests find it through QUARVEL_PROCESS_CHILD.
if(NOT QUARVEL_TESTS)
  return()
endif()
add_executable(process_test_child testdata/process_child.cc)
set_target_properties(process_test_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/testdata)
if(TARGET common_platform_test)
  add_dependencies(common_platform_test process_test_child)
  target_compile_definitions(common_platform_test PRIVATE
    QUARVEL_PROCESS_CHILD="$<TARGET_FILE:process_test_child>")
endif()
