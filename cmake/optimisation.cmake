# Optimised builds of the program: link-time optimisation, which inlines the
# run-wide record, the file records, the print list and the text helpers
# across files into the per-line loops, and -O3 for the program's code (the
# figures are in bench/README.md). Not in the sanitizer and fuzzing builds,
# whose instrumented code it would only slow to build. The layers' objects
# carry their plain code too, and the layers' tests and link checks are linked
# from it: link-time optimisation would drop a layer's unused functions, and
# with them the upward calls the checks are there to find.
# Link-time optimisation needs gcc: clang's objects have no plain code
# beside theirs, so the tests, checks and benchmarks, linked without it,
# could not use the layers; clang builds get -O3 alone.
if(NOT PARELINE_SANITIZE AND NOT PARELINE_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(PARELINE_IPO NO)
  set(PARELINE_IPO_OUTPUT "the compiler is not gcc")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    include(CheckIPOSupported)
    check_ipo_supported(RESULT PARELINE_IPO OUTPUT PARELINE_IPO_OUTPUT LANGUAGES CXX)
  endif()
  if(PARELINE_IPO)
    set_property(TARGET ${PARELINE_LAYERS} pareline PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    foreach(layer ${PARELINE_LAYERS})
      target_compile_options(${layer} PRIVATE -ffat-lto-objects)
    endforeach()
    foreach(check ${PARELINE_LAYER_CHECKS})
      target_link_options(${check} PRIVATE -fno-lto)
    endforeach()
  else()
    message(STATUS "No link-time optimisation: ${PARELINE_IPO_OUTPUT}")
  endif()
  foreach(layer ${PARELINE_LAYERS})
    target_compile_options(${layer} PRIVATE -O3)
  endforeach()
  target_compile_options(pareline PRIVATE -O3)
  target_link_options(pareline PRIVATE -O3)
endif()
