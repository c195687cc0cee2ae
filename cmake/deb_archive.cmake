# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Run by CPack after it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# CPack gives the package's three ar members (debian-binary, control.tar.gz,
# data.tar.gz) the modes of the temporary files it wrote them from, which
# the umask of whoever packages shapes. This sets each member's mode field
# to 100644, as dpkg-deb writes it, so that the package is the same bytes
# under any umask.
#
# The ar format: "!<arch>\n", then for each member a 60-byte header (name
# 16, date 12, owner 6, group 6, mode 8, size 10, "`\n") and its data,
# padded to an even length.
find_program(DEB_ARCHIVE_DD dd REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" total)
  file(WRITE "${package}.mode" "100644  ")
  set(header 8)
  while(header LESS total)
    file(READ "${package}" size OFFSET ${header} LIMIT 58)
    string(SUBSTRING "${size}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${header}")
    endif()
    math(EXPR mode_at "${header} + 40")
    execute_process(COMMAND "${DEB_ARCHIVE_DD}" "of=${package}" bs=1 seek=${mode_at} conv=notrunc
                    INPUT_FILE "${package}.mode" OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${package}.mode")
endforeach()
