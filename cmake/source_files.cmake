# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The release's sources are the files that MANIFEST lists, one path a line
# ("#" starts a comment; a folder's path with its "/" stands for its files), which are the files of the repository: the source
# packages are made from that list alone, so that they do not depend on git
# being there, nor take in what a build or an editor left in the tree.

# vantorel_package_epoch(OUT RELEASE_EPOCH): the time stamp of every file in
# the packages: SOURCE_DATE_EPOCH, or the release's when that is unset.
function(vantorel_package_epoch out release_epoch)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    set(epoch ${release_epoch})
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# vantorel_source_files(MANIFEST OUT [TREE]): the paths MANIFEST lists, in
# its order. A line that ends in "/" stands for every file under that folder
# of TREE (by default the tree beside MANIFEST), in byte order (the fuzzing
# corpus, whose files are named by their contents).
function(vantorel_source_files manifest out)
  file(STRINGS "${manifest}" lines)
  list(FILTER lines EXCLUDE REGEX "^[ \t]*(#|$)")
  if(ARGC GREATER 2)
    set(tree "${ARGV2}")
  else()
    get_filename_component(tree "${manifest}" DIRECTORY)
  endif()
  set(files "")
  foreach(line IN LISTS lines)
    if(line MATCHES "/$")
      file(GLOB_RECURSE inside LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/${line}*")
      list(SORT inside)
      list(APPEND files ${inside})
    else()
      list(APPEND files "${line}")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# vantorel_stage_sources(SOURCE_DIR MANIFEST STAGE EPOCH OUT): copies the
# files of SOURCE_DIR that MANIFEST (or another list in its form) names into
# STAGE, with the modes set rather than taken
# from the checkout (0755 for STAGE, the folders and the files that their
# owner may run, 0644 for the others) and every time stamp at EPOCH. OUT is every
# entry, folders with a trailing slash, in byte order.
function(vantorel_stage_sources source_dir manifest stage epoch out)
  vantorel_source_files("${manifest}" files "${source_dir}")
  file(REMOVE_RECURSE "${stage}")
  file(MAKE_DIRECTORY "${stage}")
  set(entries "")
  foreach(path IN LISTS files)
    set(from "${source_dir}/${path}")
    if(NOT EXISTS "${from}" OR IS_DIRECTORY "${from}")
      message(FATAL_ERROR "${manifest} lists ${path}, which is not a file of ${source_dir}")
    endif()
    get_filename_component(folder "${stage}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${from}" "${stage}/${path}")
    # The owner's execute bit, as git records it, is the only mode taken.
    execute_process(COMMAND test -x "${from}" RESULT_VARIABLE not_executable)
    if(not_executable EQUAL 0)
      file(CHMOD "${stage}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${stage}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    list(APPEND entries "${path}")
    get_filename_component(parent "${path}" DIRECTORY)
    while(NOT parent STREQUAL "")
      list(APPEND entries "${parent}/")
      get_filename_component(parent "${parent}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  list(SORT entries)
  set(folders ${entries})
  list(FILTER folders INCLUDE REGEX "/$")
  foreach(folder IN ITEMS "" LISTS folders)
    file(CHMOD "${stage}/${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  find_program(TOUCH_PROGRAM touch REQUIRED)
  execute_process(COMMAND "${TOUCH_PROGRAM}" -d "@${epoch}" ${entries}
                  WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# vantorel_source_tarball(SOURCE_DIR LIST NAME EPOCH ARCHIVE): the files of
# SOURCE_DIR that LIST names (MANIFEST's form) as the gzipped tar ARCHIVE,
# under one folder NAME, with set modes, owner and group 0 and every time
# stamp at EPOCH, in name order, compressed without a name or time in the
# gzip header, so that the same sources give the same bytes.
function(vantorel_source_tarball source_dir list name epoch archive)
  find_program(TAR_PROGRAM tar REQUIRED)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(stage "${archive}.stage")
  vantorel_stage_sources("${source_dir}" "${list}" "${stage}/${name}" ${epoch} entries)
  list(TRANSFORM entries PREPEND "${name}/")
  list(PREPEND entries "${name}/")
  string(REPLACE ";" "\n" list_text "${entries}")
  file(WRITE "${stage}.list" "${list_text}\n")
  file(REMOVE "${archive}")
  execute_process(
    COMMAND "${TAR_PROGRAM}" --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner
            "--mtime=@${epoch}" -C "${stage}" -cf - --verbatim-files-from --files-from "${stage}.list"
    COMMAND "${GZIP_PROGRAM}" -9 -n
    OUTPUT_FILE "${archive}"
    RESULTS_VARIABLE statuses)
  file(REMOVE_RECURSE "${stage}" "${stage}.list")
  if(NOT statuses STREQUAL "0;0")
    file(REMOVE "${archive}")
    message(FATAL_ERROR "tar or gzip failed (${statuses}) making ${archive}")
  endif()
endfunction()
