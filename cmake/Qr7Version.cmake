# The suite's one version, for the packages and every program's --version.
#
# In a git checkout it comes from `git describe`: with a tag vX.Y on the way back,
# "X.Y+N.gHASH" (N commits since the tag); without one, the base version in the file VERSION at
# the top of the tree followed by "+N.gHASH" with N the commits of the whole history. Either way
# every commit raises N, so apt and dpkg take a newer build for newer (`dpkg --compare-versions`).
# Uncommitted changes are not marked: the version names the commit built on. A source tarball has no history: its VERSION file
# holds the whole version (scripts/package source writes it), which is taken as it is.
#
# qr7_compute_version(SOURCE_DIR OUT_VAR [NUMERIC_VAR]): OUT_VAR gets the version text,
# NUMERIC_VAR the four numbers "X.Y.N.0" that Windows version resources and CMake want.
#
# As a script: cmake -DSOURCE_DIR=<tree> -P Qr7Version.cmake prints the version.

function(qr7_compute_version source_dir out_var)
  set(numeric_var ${ARGV2})
  set(base "0.0")
  if(EXISTS ${source_dir}/VERSION)
    file(STRINGS ${source_dir}/VERSION lines LIMIT_COUNT 1)
    string(STRIP "${lines}" base)
  endif()
  set(version "")
  set(count 0)
  find_program(QR7_GIT git)
  if(QR7_GIT AND EXISTS ${source_dir}/.git)
    execute_process(COMMAND ${QR7_GIT} -C ${source_dir} describe --tags --long --match "v[0-9]*"
                    OUTPUT_VARIABLE described RESULT_VARIABLE described_status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(described_status EQUAL 0 AND described MATCHES "^v([0-9][0-9.]*)-([0-9]+)-g([0-9a-f]+)$")
      set(base ${CMAKE_MATCH_1})
      set(count ${CMAKE_MATCH_2})
      set(version "${CMAKE_MATCH_1}+${CMAKE_MATCH_2}.g${CMAKE_MATCH_3}")
    else()
      execute_process(COMMAND ${QR7_GIT} -C ${source_dir} rev-list --count HEAD
                      OUTPUT_VARIABLE count RESULT_VARIABLE count_status
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${QR7_GIT} -C ${source_dir} describe --always --abbrev=7
                      OUTPUT_VARIABLE hash RESULT_VARIABLE hash_status
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(count_status EQUAL 0 AND hash_status EQUAL 0)
        set(version "${base}+${count}.g${hash}")
      else()
        set(count 0)
      endif()
    endif()
  endif()
  if(version STREQUAL "")
    # A tarball: VERSION holds the whole version ("0.1+245.gabc1234").
    set(version ${base})
    if(base MATCHES "^([0-9][0-9.]*)\\+([0-9]+)\\.")
      set(base ${CMAKE_MATCH_1})
      set(count ${CMAKE_MATCH_2})
    endif()
  endif()
  set(${out_var} ${version} PARENT_SCOPE)
  if(numeric_var)
    string(REGEX MATCHALL "[0-9]+" parts "${base}")
    list(APPEND parts 0 0)
    list(GET parts 0 major)
    list(GET parts 1 minor)
    set(${numeric_var} "${major}.${minor}.${count}.0" PARENT_SCOPE)
  endif()
endfunction()

# The files whose change means a new commit (HEAD, the branch it names, the packed refs), so
# that a configured build tree configures again and takes the new version.
function(qr7_version_watch source_dir)
  find_program(QR7_GIT git)
  if(NOT QR7_GIT OR NOT EXISTS ${source_dir}/.git)
    return()
  endif()
  set(watched "")
  foreach(ref HEAD packed-refs)
    execute_process(COMMAND ${QR7_GIT} -C ${source_dir} rev-parse --path-format=absolute --git-path ${ref}
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND watched ${file})
  endforeach()
  execute_process(COMMAND ${QR7_GIT} -C ${source_dir} symbolic-ref -q HEAD
                  OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(branch)
    execute_process(COMMAND ${QR7_GIT} -C ${source_dir} rev-parse --path-format=absolute --git-path ${branch}
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    list(APPEND watched ${file})
  endif()
  foreach(file ${watched})
    if(EXISTS ${file})
      set_property(DIRECTORY ${source_dir} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR not given")
  endif()
  qr7_compute_version(${SOURCE_DIR} version numeric)
  if(NUMERIC)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${numeric}")
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
  endif()
endif()
