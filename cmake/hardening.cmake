# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The hardening that Debian builds its packages with, taken from
# dpkg-buildflags with every hardening feature on: position-independent
# code, full RELRO with immediate binding (BIND_NOW), _FORTIFY_SOURCE and the
# stack protector, and the file prefix map that keeps the source's path out
# of the program. The optimisation and debug flags are the build type's, so
# those of dpkg-buildflags are left out. Without dpkg-buildflags (dpkg-dev)
# the build says so and goes on unhardened.
find_program(VANTOREL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VANTOREL_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found (package dpkg-dev): the program is built without "
    "Debian's hardening")
  return()
endif()

# vantorel_buildflags(OUT KIND): dpkg-buildflags' KIND (CPPFLAGS, CXXFLAGS,
# LDFLAGS) as a list, without -g and -O flags. It runs in the source folder,
# which its prefix map names.
function(vantorel_buildflags out kind)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VANTOREL_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O)")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

vantorel_buildflags(cppflags CPPFLAGS)
vantorel_buildflags(cxxflags CXXFLAGS)
vantorel_buildflags(ldflags LDFLAGS)
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
# Debian's compiler makes position-independent executables by default; this
# asks for them from any other compiler too.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
