# Packages, made by the Linux build with CPack:
#
#   cpack --config build/release/CPackConfig.cmake          the Debian package
#   cpack --config build/release/CPackConfig-windows.cmake  151TO300.EXE for Windows, as a zip
#   cpack --config build/release/CPackConfig-dos.cmake      151TO300.EXE for DOS, as a zip
#
# The two zips hold the program that the windows and dos presets built
# (build/windows/bin, build/dos/bin) and a README.TXT; tools/package.sh makes all
# three. Every package carries the project's version in its name.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(VANTOREL_DEB_NAME ${VANTOREL_INSTALL_NAME})
set(VANTOREL_PACKAGE_MAINTAINER "151TO300 developers <maintainers@151to300.invalid>"
  CACHE STRING "Maintainer named in the Debian package: Name <address>")

# Debian wants a copyright file and a compressed changelog in the package's
# documentation folder.
set(deb_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${VANTOREL_DEB_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTOREL_PACKAGE_MAINTAINER})
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
vantorel_gzip(deb_changelog ${changelog})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}.gz DESTINATION ${deb_doc_dir})

set(CPACK_PACKAGE_NAME ${VANTOREL_DEB_NAME})
set(CPACK_PACKAGE_VENDOR "151TO300 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade a Vantorel 1.51 configuration file to 3.00")
set(CPACK_PACKAGE_DESCRIPTION
  "151to300 carries every setting that Vantorel 1.51 and 3.00 share from a
1.51 VANTOREL.CFG into a new 3.00 one, built on the defaults that the
application writes to UPGRADE.CFG. It keeps the old file as VANTOREL.OLD,
and whatever fails, the old settings survive.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out what the program needs: nothing, as it is linked
# statically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The zips. Each is made from the program of its system's build tree, which
# the staging script looks for when CPack runs, so the Linux build need not
# be configured again once the other build is there. The program is also
# taken from the build of its system inside this build tree, which the
# tests make, when there is one.
set(VANTOREL_WINDOWS_TREES ${PROJECT_SOURCE_DIR}/build/windows ${PROJECT_BINARY_DIR}/windows
  CACHE STRING "Build trees where the Windows 151TO300.EXE is looked for, in order")
set(VANTOREL_DOS_TREES ${PROJECT_SOURCE_DIR}/build/dos ${PROJECT_BINARY_DIR}/dos
  CACHE STRING "Build trees where the DOS 151TO300.EXE is looked for, in order")
function(vantorel_zip_config system title)
  string(TOUPPER ${system} upper)
  set(VANTOREL_ZIP_SYSTEM ${title})
  set(VANTOREL_ZIP_TREES "${VANTOREL_${upper}_TREES}")
  set(VANTOREL_ZIP_FILE_NAME ${VANTOREL_INSTALL_NAME}-${PROJECT_VERSION}-${system})
  set(heading "151TO300 ${PROJECT_VERSION} for ${title}")
  string(REGEX REPLACE "." "=" VANTOREL_ZIP_UNDERLINE "${heading}")
  # The README.TXT is written with CR LF line ends, as DOS and Windows want.
  set(VANTOREL_ZIP_README ${PROJECT_BINARY_DIR}/packaging/${system}/README.TXT)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.TXT.in ${VANTOREL_ZIP_README}
    @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/zip_config.cmake.in
    ${PROJECT_BINARY_DIR}/CPackConfig-${system}.cmake @ONLY)
endfunction()
vantorel_zip_config(windows Windows)
vantorel_zip_config(dos DOS)
