# Toolchain for the gateway: 32-bit big-endian MIPS Linux.
#
# Defaults to Debian's g++-mips-linux-gnu.  To use another mips-linux SDK, set
#   GW_CROSS_PREFIX  compiler prefix, e.g. /opt/sdk/bin/mips-linux-uclibc-
#   GW_SYSROOT       the SDK's sysroot (optional)
#   GW_EMULATOR      program that runs target binaries (default qemu-mips)
# on the cmake command line or in the environment.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

if(NOT DEFINED GW_CROSS_PREFIX)
  if(DEFINED ENV{GW_CROSS_PREFIX})
    set(GW_CROSS_PREFIX $ENV{GW_CROSS_PREFIX})
  else()
    set(GW_CROSS_PREFIX mips-linux-gnu-)
  endif()
endif()
if(NOT DEFINED GW_SYSROOT AND DEFINED ENV{GW_SYSROOT})
  set(GW_SYSROOT $ENV{GW_SYSROOT})
endif()
if(NOT DEFINED GW_EMULATOR)
  if(DEFINED ENV{GW_EMULATOR})
    set(GW_EMULATOR $ENV{GW_EMULATOR})
  else()
    set(GW_EMULATOR qemu-mips)
  endif()
endif()

set(CMAKE_C_COMPILER ${GW_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${GW_CROSS_PREFIX}g++)
set(CMAKE_STRIP ${GW_CROSS_PREFIX}strip CACHE FILEPATH "")
if(GW_SYSROOT)
  set(CMAKE_SYSROOT ${GW_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH ${GW_SYSROOT})
else()
  set(CMAKE_FIND_ROOT_PATH /usr/mips-linux-gnu)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Big-endian, 32-bit.
set(CMAKE_C_FLAGS_INIT "-EB -mabi=32")
set(CMAKE_CXX_FLAGS_INIT "-EB -mabi=32")

set(CMAKE_CROSSCOMPILING_EMULATOR ${GW_EMULATOR})
