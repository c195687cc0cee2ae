# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Builds 151TO300.EXE for DOS with the host g++ in 16-bit mode.
#
# -m16 makes 386 code that runs in real mode (32-bit operations with size
# prefixes); the program is one segment of at most 64 KiB, so every address
# fits in 16 bits. Nothing comes from a C or C++ library: the startup, the
# memory helpers and the system services are the program's own
# (src/platform/dos/), and only the compiler's own freestanding headers
# (stdint.h, stddef.h) are on the include path.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

find_program(VANTOREL_DOS_CXX NAMES g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${VANTOREL_DOS_CXX})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${VANTOREL_DOS_CXX} -m16 -print-file-name=include
  OUTPUT_VARIABLE _vantorel_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)

set(_vantorel_dos_flags
  -m16 -march=i386 -mtune=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics
  -fno-use-cxa-atexit -fno-common -mpreferred-stack-boundary=2 -freg-struct-return
  -ffunction-sections -fdata-sections -nostdinc -nostdinc++
  -isystem ${_vantorel_gcc_include})
list(JOIN _vantorel_dos_flags " " _vantorel_dos_flags)
set(CMAKE_CXX_FLAGS_INIT "${_vantorel_dos_flags}")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -Wl,--no-dynamic-linker -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--gc-sections")

set(VANTOREL_PLATFORM "dos" CACHE STRING "System layer" FORCE)
set(VANTOREL_BUILD_TESTS OFF CACHE BOOL "Build the test suites" FORCE)
