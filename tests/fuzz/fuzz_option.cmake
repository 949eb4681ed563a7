# Included from the top CMakeLists.txt: the fuzz targets are built only on request.
option(SKRIB_FUZZ "Build the libFuzzer targets in tests/fuzz (needs clang)" OFF)
if(SKRIB_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_BINARY_DIR}/fuzz-targets)
endif()
