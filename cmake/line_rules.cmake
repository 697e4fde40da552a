# Micro-benchmark of the line rules (not a test): build/line_rules_bench.
# Left out of the fuzzing build, whose core library is instrumented.
if(NOT PARELINE_FUZZ)
  add_executable(line_rules_bench bench/line_rules_bench.cpp)
  target_link_libraries(line_rules_bench PRIVATE pareline_core)
  set_target_properties(line_rules_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
