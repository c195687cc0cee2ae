# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Packages, made by the Linux build:
#
#   cpack --config build/release/CPackConfig.cmake                      the Debian package
#   cmake -DOUTPUT_DIR=DIR -P build/release/packaging/zip-windows.cmake  Windows, as a zip
#   cmake -DOUTPUT_DIR=DIR -P build/release/packaging/zip-dos.cmake      DOS, a FreeDOS package
#   cmake -DOUTPUT_DIR=DIR -P build/release/packaging/source.cmake       the sources, .tar.gz
#
# The two zips hold the program that the windows and dos presets built
# (build/windows/bin, build/dos/bin), its text and the licence, and the DOS
# package the sources that build it too; tools/package.sh makes all four. Every package
# but the FreeDOS one (whose name is the package's, 151TO300.ZIP) carries
# the project's version in its name, and every file in them the time stamp
# of SOURCE_DATE_EPOCH, or of the release when that is unset.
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
# The section of the tools that go with emulators and other systems' files.
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out the C library version the program needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack reads this before it writes a package: it gives SOURCE_DATE_EPOCH
# the release's time when the caller left it unset.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_epoch.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} @VANTOREL_RELEASE_EPOCH@)\nendif()\n"
  @ONLY)
# The modes in the package are set here, not taken from the staging tree,
# which the umask of whoever packages shapes: folders and programs 0755,
# every other file 0644.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_modes.cmake)
# So are the modes of the package's ar members.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_archive.cmake)
include(CPack)

# The zips. Each is made from the program of its system's build tree, which
# the zip script looks for when it runs, so the Linux build need not be
# configured again once the other build is there. The program is also
# taken from the build of its system inside this build tree, which the
# tests make, when there is one.
set(VANTOREL_WINDOWS_TREES ${PROJECT_SOURCE_DIR}/build/windows ${PROJECT_BINARY_DIR}/windows
  CACHE STRING "Build trees where the Windows 151TO300.EXE is looked for, in order")
set(VANTOREL_DOS_TREES ${PROJECT_SOURCE_DIR}/build/dos ${PROJECT_BINARY_DIR}/dos
  CACHE STRING "Build trees where the DOS 151TO300.EXE is looked for, in order")

# vantorel_zip_config(SYSTEM TITLE FILE ENTRIES...): writes
# packaging/zip-SYSTEM.cmake, which makes the zip FILE. Each entry is
# NAME-IN-THE-ZIP=FILE, with PROGRAM for the system's 151TO300.EXE,
# TEXT/NAME for a text of packaging/SYSTEM, which the zip script gives CR LF
# line ends and the manual page's sections, and SOURCES for a gzipped tar of
# the files that packaging/SYSTEM-sources.txt lists, under the folder
# NAME-VERSION-SYSTEM (cmake/make_zip.cmake).
function(vantorel_zip_config system title zip_file)
  string(TOUPPER ${system} upper)
  set(VANTOREL_ZIP_SYSTEM ${title})
  set(heading "151TO300 ${PROJECT_VERSION} for ${title}")
  string(REGEX REPLACE "." "=" VANTOREL_ZIP_UNDERLINE "${heading}")
  set(dir ${PROJECT_BINARY_DIR}/packaging/${system})
  # The system's own sections (requirements, the steps of an upgrade).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-${system}.txt.in ${dir}/system.txt @ONLY)
  file(READ ${dir}/system.txt VANTOREL_ZIP_SYSTEM_TEXT)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.TXT.in ${dir}/README.TXT @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${dir}/LICENSE.TXT COPYONLY)
  set(ZIP_SYSTEM ${title})
  set(ZIP_TREES "${VANTOREL_${upper}_TREES}")
  set(ZIP_FILE ${zip_file})
  set(ZIP_ENTRIES "${ARGN}")
  list(TRANSFORM ZIP_ENTRIES REPLACE "=TEXT/" "=TEXT:${dir}/")
  set(ZIP_MANUAL ${PROJECT_BINARY_DIR}/doc/${VANTOREL_INSTALL_NAME}.1)
  set(ZIP_EPOCH ${VANTOREL_RELEASE_EPOCH})
  set(ZIP_SOURCE_LIST ${PROJECT_SOURCE_DIR}/packaging/${system}-sources.txt)
  set(ZIP_SOURCE_NAME ${VANTOREL_INSTALL_NAME}-${PROJECT_VERSION}-${system})
  set(ZIP_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/make_zip.cmake)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/zip-${system}.cmake CONTENT [[
# Makes @ZIP_FILE@ in OUTPUT_DIR (cmake -DOUTPUT_DIR=DIR -P this file).
set(ZIP_SYSTEM "@ZIP_SYSTEM@")
set(ZIP_TREES "@ZIP_TREES@")
set(ZIP_FILE "@ZIP_FILE@")
set(ZIP_ENTRIES "@ZIP_ENTRIES@")
set(ZIP_MANUAL "@ZIP_MANUAL@")
set(ZIP_SOURCE_DIR "@PROJECT_SOURCE_DIR@")
set(ZIP_SOURCE_LIST "@ZIP_SOURCE_LIST@")
set(ZIP_SOURCE_NAME "@ZIP_SOURCE_NAME@")
set(ZIP_EPOCH "@ZIP_EPOCH@")
include("@ZIP_SCRIPT@")
]] @ONLY)
endfunction()

# Windows: one folder, so that unpacking it puts nothing next to the
# application's own files; the user copies 151TO300.EXE from it.
set(VANTOREL_NOTICES_LINE "The program contains parts of the mingw-w64 runtime and of GCC's\nruntime libraries: see NOTICES.TXT.")
configure_file(${PROJECT_SOURCE_DIR}/packaging/NOTICES.TXT.in
  ${PROJECT_BINARY_DIR}/packaging/windows/NOTICES.TXT @ONLY)
vantorel_zip_config(windows Windows ${VANTOREL_INSTALL_NAME}-${PROJECT_VERSION}-windows.zip
  151TO300/151TO300.EXE=PROGRAM 151TO300/README.TXT=TEXT/README.TXT
  151TO300/LICENSE.TXT=TEXT/LICENSE.TXT 151TO300/NOTICES.TXT=TEXT/NOTICES.TXT)

# DOS: a FreeDOS package. FDINST takes the package's name from the zip's
# name up to its last dot and looks for APPINFO\<name>.LSM, its metadata, so
# the zip is 151TO300.ZIP, 8.3 like every name in it. The program goes to
# BIN, its text to DOC\151TO300 and the sources to SOURCE\151TO300, so that
# nothing in it has the name of a file of the application. The sources are
# those that build the DOS program (packaging/dos-sources.txt), as one
# archive with an 8.3 name that keeps their own names inside: the whole
# source release, with its tests and their data, would be most of the
# package, and many of its names would not fit a DOS volume.
set(VANTOREL_NOTICES_LINE "The program holds no code but its own.")
string(REGEX REPLACE "^.*<(.*)>$" "\\1" VANTOREL_MAINTAINER_ADDRESS "${VANTOREL_PACKAGE_MAINTAINER}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/151TO300.LSM.in
  ${PROJECT_BINARY_DIR}/packaging/dos/151TO300.LSM @ONLY)
vantorel_zip_config(dos DOS 151TO300.ZIP
  APPINFO/151TO300.LSM=TEXT/151TO300.LSM BIN/151TO300.EXE=PROGRAM
  DOC/151TO300/README.TXT=TEXT/README.TXT DOC/151TO300/LICENSE.TXT=TEXT/LICENSE.TXT
  SOURCE/151TO300/SOURCES.TGZ=SOURCES)

# The sources as released: the files MANIFEST lists, as NAME-VERSION.tar.gz.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/source.cmake CONTENT [[
# Makes @VANTOREL_INSTALL_NAME@-@PROJECT_VERSION@.tar.gz in OUTPUT_DIR (cmake -DOUTPUT_DIR=DIR -P this file).
set(SOURCE_NAME "@VANTOREL_INSTALL_NAME@-@PROJECT_VERSION@")
set(SOURCE_DIR "@PROJECT_SOURCE_DIR@")
set(SOURCE_EPOCH "@VANTOREL_RELEASE_EPOCH@")
include("@PROJECT_SOURCE_DIR@/cmake/make_source.cmake")
]] @ONLY)
