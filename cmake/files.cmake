# The file service's benchmark (not a test): build/bench/files_bench. Left
# out of the fuzzing build, whose core library carries the fuzzer's
# instrumentation.
if(NOT PARELINE_FUZZ)
  add_executable(files_bench ${CMAKE_SOURCE_DIR}/bench/files_bench.cpp)
  target_link_libraries(files_bench PRIVATE pareline_core)
  set_target_properties(files_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
