# Benchmark helpers: the listing generator and the time-and-memory wrapper.
# They are built with the program; bench/run.sh uses them. Nothing here runs
# from the tests.
add_executable(gen_listing bench/gen_listing.cpp)
add_executable(measure bench/measure.cpp)
set_target_properties(gen_listing measure PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The yardstick of bench/run.sh: the same reduction as one tight loop.
add_executable(reference_loop bench/reference_loop.cpp)
set_target_properties(reference_loop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
