# A holder of a file's lock as another user (tests/lock_holder.h), for the
# tests of files another process holds (tests/overlap_test.cpp,
# tests/terminal_notices_test.cpp).
if(TARGET e2e_tests)
  add_executable(lock_holder tests/programs/lock_holder.cpp)
  set_target_properties(lock_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(e2e_tests lock_holder)
  target_compile_definitions(e2e_tests PRIVATE LOCK_HOLDER_PROGRAM="$<TARGET_FILE:lock_holder>")
endif()
