# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Install rules for Linux: the program under its Debian name, lowercase
# 151to300, and its manual page in section 1, compressed as Debian wants.
#
#   cmake --install build/release --prefix /usr [--strip]
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(GNUInstallDirs)

set(VANTOREL_INSTALL_NAME 151to300)
# The moment of the release, in seconds since 1970 (here 2026-12-20 12:00:00
# UTC): move it with each release. It is the one source of the release's
# date, which the manual page, the Debian changelog and the DOS package's
# metadata write, and the time stamp of every file in the packages when
# SOURCE_DATE_EPOCH does not give another, so that the same sources give
# the same packages, byte for byte, with or without git.
set(VANTOREL_RELEASE_EPOCH 1797768000)
# The date in the forms the texts write it (string(TIMESTAMP) formats the
# time SOURCE_DATE_EPOCH names, which is lent to it for the purpose).
set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${VANTOREL_RELEASE_EPOCH})
string(TIMESTAMP VANTOREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VANTOREL_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
if(caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

set(VANTOREL_MANUAL_DATE ${VANTOREL_RELEASE_DATE})
set(manual ${PROJECT_BINARY_DIR}/doc/${VANTOREL_INSTALL_NAME}.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/${VANTOREL_INSTALL_NAME}.1.in ${manual} @ONLY)

# vantorel_gzip(TARGET FILE): TARGET, part of every build, compresses FILE
# to FILE.gz. gzip -n leaves the name and the time out of the header, so
# that the same text always compresses to the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(vantorel_gzip target file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${file}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()
vantorel_gzip(manual ${manual})

# Whoever installs or packages, the directories that the install makes are
# 0755: CMake makes them with the umask of the caller (a Debian package made
# under umask 077 would carry 0700 directories). Those that were there
# before are left as they are; the list is taken before the first file
# goes in, and the modes are set after the last (deferred to the end of the
# top-level CMakeLists.txt, after the packaging rules).
set(vantorel_install_dirs "." ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATAROOTDIR}
  ${CMAKE_INSTALL_DATAROOTDIR}/doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VANTOREL_INSTALL_NAME}
  ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "
  set(vantorel_new_dirs \"\")
  foreach(dir IN ITEMS ${vantorel_install_dirs})
    if(NOT EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
      list(APPEND vantorel_new_dirs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
  endforeach()")
function(vantorel_install_dir_modes)
  install(CODE "
  foreach(dir IN LISTS vantorel_new_dirs)
    file(CHMOD \"\${dir}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vantorel_install_dir_modes)

# The build names the program 151TO300, as on DOS; installed, it follows the
# system's lowercase convention. install(PROGRAMS) does not strip, so the
# strip that --strip and CPack ask for is done here.
set(installed_program ${CMAKE_INSTALL_BINDIR}/${VANTOREL_INSTALL_NAME})
install(PROGRAMS $<TARGET_FILE:vantorel_upgrade> DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME ${VANTOREL_INSTALL_NAME})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_program}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
