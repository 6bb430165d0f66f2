# Build settings shared by every target, and the helpers that register tests.

# Sizes, offsets and times are 64-bit everywhere, also on the 32-bit target:
# a file dated after January 2038 on a USB stick must still stat.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64 _GNU_SOURCE)

# -Wcast-align is left out: on MIPS it flags every cast of a socket address
# (struct sockaddr to sockaddr_in), which the socket interface requires and
# which is safe on storage of the full sockaddr_storage alignment.
set(GW_WARNINGS -Wall -Wextra -Wshadow -Wformat=2
    -Wno-missing-field-initializers)
if(GW_WERROR)
  list(APPEND GW_WARNINGS -Werror)
endif()
add_compile_options(${GW_WARNINGS})

if(GW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build: every object carries libFuzzer's coverage counters; only
# the fuzz targets link libFuzzer itself (tests/fuzz/CMakeLists.txt).
if(GW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(GW_STATIC)
  # The gateway's flash is small: drop every function and object that no
  # program uses.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-static -Wl,--gc-sections)
endif()

# The password hash.  A gateway SDK provides libcrypt; Debian's cross sysroot
# does not, and then a stand-in that matches no hash is linked (fail closed).
find_library(GW_CRYPT_LIBRARY crypt)
find_path(GW_CRYPT_INCLUDE crypt.h)
if(GW_CRYPT_LIBRARY AND GW_CRYPT_INCLUDE)
  set(GW_HAVE_CRYPT ON)
else()
  set(GW_HAVE_CRYPT OFF)
  message(STATUS "No crypt for this target: linking the fail-closed stand-in")
endif()

# Test binaries run through the emulator when cross compiling; tests that
# cannot run there (namespaces, real clients) are registered only natively.
set(GW_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with pytest")

# gw_unit_tests(DIR LIBS...): one GoogleTest executable per *_test.cpp in DIR.
function(gw_unit_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  get_filename_component(area ${dir} NAME)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(exe unit_${area}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest_main)
    set_target_properties(${exe} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS unit TIMEOUT 300
      ENVIRONMENT "GW_BIN_DIR=${CMAKE_BINARY_DIR}/bin;GW_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()

# gw_glob_library(NAME DIRS...): a static library of every .cpp in DIRS except
# main.cpp; nothing is created while the folders hold no sources.
function(gw_glob_library name)
  set(srcs)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC gwcommon)
  endif()
endfunction()
