# Optimised builds of the program: link-time optimisation, which inlines the
# run-wide record, the file records, the print list and the text helpers
# across files into the per-line loops, and -O3 for the program's code
# (measured against -O2: 1.5-6 % off a reduction, 3 % off a purge). Not
# in the sanitizer and fuzzing builds, whose instrumented code it would only
# slow to build.
if(NOT PARELINE_SANITIZE AND NOT PARELINE_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT PARELINE_IPO OUTPUT PARELINE_IPO_OUTPUT LANGUAGES CXX)
  if(PARELINE_IPO)
    set_property(TARGET pareline_core pareline PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "No link-time optimisation: ${PARELINE_IPO_OUTPUT}")
  endif()
  target_compile_options(pareline_core PRIVATE -O3)
  target_compile_options(pareline PRIVATE -O3)
  target_link_options(pareline PRIVATE -O3)
endif()
