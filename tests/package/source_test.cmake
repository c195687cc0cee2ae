# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The source release, NAME-VERSION.tar.gz: exactly the files of MANIFEST
# under one folder, owned by 0:0 with set modes; unpacked on its own (no
# .git, another path), under umask 077, in another time zone and with no
# git on the PATH, it builds with the release preset and passes its unit
# tests, and a plain build of it, as a distribution makes one, gives the
# same packages, byte for byte, as this build: the Debian package, the
# source release itself and, where this tree has their builds, the zips.
#   -DBUILD_DIR= -DSOURCE_DIR= -DCPACK= -DSCRATCH= -DVERSION=
#   -DWINDOWS_TREES=dir|... -DDOS_TREES=dir|...
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_files.cmake)
require_tool(TAR tar)
require_tool(DPKG_DEB dpkg-deb)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)
set(name "151to300-${VERSION}")
set(tarball "${name}.tar.gz")

# This build's packages.
set(normal "${SCRATCH}/normal")
built_systems(zips programs)
make_packages("${BUILD_DIR}" "${normal}" ${zips})

# The archive's entries: the folder, then every file of MANIFEST and the
# folders above them, in byte order, 0755 or 0644, owned by 0:0.
vantorel_source_files("${SOURCE_DIR}/MANIFEST" files)
expect_tarball("${normal}/${tarball}" "${name}" ${files})

# Unpacked elsewhere, built by someone with umask 077 and no git.
set(unpacked "${SCRATCH}/elsewhere")
fresh_dir("${unpacked}")
set(nogit "${SCRATCH}/path-without-git")
fresh_dir("${nogit}")
# Every program of the PATH but git's, linked in one folder (by the shell:
# names such as "[" do not survive a CMake list).
file(WRITE "${SCRATCH}/link-programs.sh" [[
farm=$1
IFS=:
for dir in $PATH; do
    for program in "$dir"/*; do
        name=${program##*/}
        case $name in git*) continue ;; esac
        [ -e "$farm/$name" ] || [ ! -x "$program" ] || ln -s "$program" "$farm/$name"
    done
done
]])
run(ignored sh "${SCRATCH}/link-programs.sh" "${nogit}")
# as_newcomer(DIR COMMAND...): runs COMMAND in DIR with umask 077, the PATH
# without git, the time zone UTC+14 (a POSIX rule: it needs no tzdata) and
# SOURCE_DATE_EPOCH unset; fails the test unless it exits 0.
# without_git(DIR COMMAND...): the same with the caller's umask.
function(as_newcomer dir)
  without_git("${dir}" sh -c "umask 077 && exec \"$@\"" sh ${ARGN})
endfunction()
function(without_git dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH "PATH=${nogit}" TZ=XST-14
                          ${ARGN}
                  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("`${command}` in ${dir} ended with ${status}:\n${output}${errors}")
  endif()
endfunction()
as_newcomer("${unpacked}" tar -xzf "${normal}/${tarball}")
set(tree "${unpacked}/${name}")
if(EXISTS "${tree}/.git")
  fail("the source release holds .git")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

# The release preset with its warnings as errors, and its unit tests (which
# run with the caller's umask, as the rest of the suite does).
as_newcomer("${tree}" cmake --preset release)
as_newcomer("${tree}" cmake --build build/release -j ${cores} --target
  records_tests protect_tests platform_tests transfer_tests upgrade_tests console_pause_tests
  plans_tests fuzz_run_replay)
without_git("${tree}" ctest --test-dir build/release -L unit --no-tests=error -j ${cores}
  --output-on-failure)

# A plain build, as a distribution configures one, and the builds for the
# other systems that this tree has: the same packages.
as_newcomer("${tree}" cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release
  -DVANTOREL_BUILD_TESTS=OFF)
as_newcomer("${tree}" cmake --build build/plain -j ${cores})
foreach(system IN LISTS zips)
  as_newcomer("${tree}" cmake --preset ${system})
  as_newcomer("${tree}" cmake --build build/${system} -j ${cores})
endforeach()
set(other "${SCRATCH}/other")
# make_packages() under umask 077 without git, by a script of its own.
file(WRITE "${SCRATCH}/make-packages.cmake" "
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
make_packages(\"${tree}/build/plain\" \"${other}\" ${zips})
")
as_newcomer("${tree}" cmake -DCPACK=${CPACK} -P "${SCRATCH}/make-packages.cmake")

file(GLOB made RELATIVE "${normal}" "${normal}/*")
expect_same_files("${normal}" "${other}"
  "made from the unpacked sources under umask 077 without git, it differs from this build's"
  ${made})
message("compared: ${made}")
