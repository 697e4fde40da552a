# Fuzz targets (libFuzzer through clang): configure a separate build with
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPARELINE_FUZZ=ON -DPARELINE_TESTS=OFF
# Each target checks properties of what it exercises, not only the absence of a crash.
option(PARELINE_FUZZ "Build the fuzz targets (needs clang with libFuzzer)" OFF)
if(PARELINE_FUZZ)
  set(PARELINE_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  target_compile_options(pareline_core PRIVATE ${PARELINE_FUZZ_FLAGS})
  target_link_options(pareline PRIVATE -fsanitize=address,undefined)
  file(GLOB PARELINE_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(src ${PARELINE_FUZZ_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE pareline_core)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()
