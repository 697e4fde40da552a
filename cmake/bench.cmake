# Benchmarks and their helpers, all into build/bench; none runs from the
# tests. bench/run.sh uses the listing generator, the time-and-memory wrapper
# and the reference loop (the same reduction as one tight loop); the file
# service's, the line rules' and the purge worker's own benchmarks run on
# their own. Those three are left out of the fuzzing build, whose libraries
# carry the fuzzer's instrumentation.
add_executable(gen_listing bench/gen_listing.cpp)
add_executable(measure bench/measure.cpp)
add_executable(reference_loop bench/reference_loop.cpp)
set_target_properties(gen_listing measure reference_loop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
if(NOT PARELINE_FUZZ)
  add_executable(files_bench bench/files_bench.cpp)
  add_executable(line_rules_bench bench/line_rules_bench.cpp)
  add_executable(purge_piece_bench bench/purge_piece_bench.cpp)
  target_link_libraries(files_bench PRIVATE pareline_core)
  target_link_libraries(line_rules_bench PRIVATE pareline_core)
  target_link_libraries(purge_piece_bench PRIVATE pareline_core)
  set_target_properties(files_bench line_rules_bench purge_piece_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/bench)
endif()
