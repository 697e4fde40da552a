# The fault-injection build of the program, for the tests only (never
# installed): the sources of every layer compiled with
# PARELINE_FAULT_INJECTION into one library, so a test can make any one host
# call of a run fail (support/host/host_faults.h).
# tests/fault_injection_test.cpp runs it as pareline_faults.
if(TARGET e2e_tests)
  add_library(pareline_faults_core STATIC ${PARELINE_SOURCES})
  target_include_directories(pareline_faults_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(pareline_faults_core PUBLIC PARELINE_FAULT_INJECTION)
  target_link_libraries(pareline_faults_core PUBLIC Threads::Threads)
  add_executable(pareline_faults driver/main.cpp)
  target_link_libraries(pareline_faults PRIVATE pareline_faults_core)
  set_target_properties(pareline_faults PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(e2e_tests pareline_faults)
  target_compile_definitions(e2e_tests PRIVATE PARELINE_FAULTS_BINARY="$<TARGET_FILE:pareline_faults>")
endif()
