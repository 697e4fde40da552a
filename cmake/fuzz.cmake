# Fuzz targets (libFuzzer through clang): configure a separate build with
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPARELINE_FUZZ=ON -DPARELINE_TESTS=OFF
# Every layer's library is instrumented. Each target checks properties of
# what it exercises, not only the absence of a crash.
if(PARELINE_FUZZ)
  set(PARELINE_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  foreach(layer ${PARELINE_LAYERS})
    target_compile_options(${layer} PRIVATE ${PARELINE_FUZZ_FLAGS})
  endforeach()
  set(PARELINE_LINK_CHECKS ${PARELINE_LAYERS})
  list(TRANSFORM PARELINE_LINK_CHECKS APPEND _link_check)
  foreach(check ${PARELINE_LINK_CHECKS} pareline)
    if(TARGET ${check})
      target_link_options(${check} PRIVATE -fsanitize=address,undefined)
    endif()
  endforeach()
  foreach(name parse_number_fuzz dos_names_fuzz line_reader_fuzz configuration_fuzz line_rules_fuzz pieces_fuzz)
    add_executable(${name} tests/fuzz/${name}.cpp)
    target_link_libraries(${name} PRIVATE pareline_core)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
