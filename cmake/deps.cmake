# The JSON and TOML readers, as targets the modules link.
#
# simdjson: when scripts/setup has fetched Debian's simdjson source into
# .deps/, its single-file build is compiled into the program; otherwise the
# shared libsimdjson can be linked. Both are the same library at the same
# version; the static one keeps libstdc++.so out of every start.
#
# toml++ is used header-only for the same reason: libtomlplusplus.so needs the
# shared libstdc++ too.
#
# The ThreadSanitizer build, which only runs a few unit tests, links the
# shared library rather than compile the large single file once more.

# TESSARO_SIMDJSON says which one: "compiled" (the default) needs the source
# and stops with an error when it is missing, so that a build never quietly
# turns into a different, slower binary; "shared" links libsimdjson.so.
set(_simdjson_default "compiled")
if(TESSARO_TSAN)
  set(_simdjson_default "shared")
endif()
set(TESSARO_SIMDJSON "${_simdjson_default}" CACHE STRING "simdjson: compiled (from .deps/) or shared (libsimdjson.so)")
set_property(CACHE TESSARO_SIMDJSON PROPERTY STRINGS compiled shared)
if(TESSARO_SIMDJSON STREQUAL "compiled")
  file(GLOB _simdjson_sources
    "${PROJECT_SOURCE_DIR}/.deps/simdjson-*/singleheader/simdjson.cpp")
  if(NOT _simdjson_sources)
    message(FATAL_ERROR "simdjson: no source in ${PROJECT_SOURCE_DIR}/.deps/. Run scripts/setup "
                        "(it fetches Debian's simdjson source; needs the network), or configure with "
                        "-DTESSARO_SIMDJSON=shared to link libsimdjson.so (a slower start).")
  endif()
  list(GET _simdjson_sources 0 _simdjson_cpp)
  get_filename_component(_simdjson_dir "${_simdjson_cpp}" DIRECTORY)
  add_library(tessaro_simdjson STATIC "${_simdjson_cpp}")
  target_include_directories(tessaro_simdjson SYSTEM PUBLIC "${_simdjson_dir}")
  # Only our own code's warnings are ours to fix.
  target_compile_options(tessaro_simdjson PRIVATE -w)
  message(STATUS "simdjson: compiled in from ${_simdjson_dir}")
elseif(TESSARO_SIMDJSON STREQUAL "shared")
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
  add_library(tessaro_simdjson INTERFACE)
  target_link_libraries(tessaro_simdjson INTERFACE PkgConfig::SIMDJSON)
  message(STATUS "simdjson: shared library libsimdjson.so (TESSARO_SIMDJSON=shared)")
else()
  message(FATAL_ERROR "TESSARO_SIMDJSON must be compiled or shared, not ${TESSARO_SIMDJSON}")
endif()

find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(tessaro_tomlplusplus INTERFACE)
target_include_directories(tessaro_tomlplusplus SYSTEM INTERFACE "${TOMLPLUSPLUS_INCLUDE_DIR}")
target_compile_definitions(tessaro_tomlplusplus INTERFACE TOML_HEADER_ONLY=1)

# libstdc++ and libgcc linked in: loading the shared libstdc++ costs about
# as much as a whole start of a small C program. Sanitizer builds keep the
# shared runtime, which the sanitizers expect.
option(TESSARO_STATIC_CXX_RUNTIME "Link libstdc++ and libgcc statically" ON)
if(TESSARO_STATIC_CXX_RUNTIME AND NOT TESSARO_SANITIZE AND NOT TESSARO_TSAN AND NOT TESSARO_FUZZ)
  add_link_options(-static-libstdc++ -static-libgcc)
  # The static libstdc++ needs two rounding-mode functions of libm; taking
  # them from libm.a as well saves mapping one more shared library. Named by
  # path, because the compiler driver rewrites -lstdc++ and -lm.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE _libstdcxx_a OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(_libm_a NAMES libm.a PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
  if(EXISTS "${_libstdcxx_a}" AND _libm_a)
    set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} ${_libstdcxx_a} ${_libm_a}")
  endif()
endif()
