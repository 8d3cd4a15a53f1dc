# cmake -DCHECK=<source>/cmake/CheckLibraryGraph.cmake -DWORK=<folder> -P library_graph_check_test.cmake
# Runs the library graph check over small made-up trees, one a case, and fails unless each is
# passed or refused with the fault it holds. WORK is emptied first and removed at the end.
cmake_minimum_required(VERSION 3.22)
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "CHECK and WORK must be given")
endif()
file(REMOVE_RECURSE ${WORK})

set(failures "")

# run_case(NAME EXPECT regex|ok [NOT regex] LIBS "lib:links..." ... FILES "path|include,include" ...)
# Each library LIB has the folder LIB/ (its include root shows only that folder) unless a FILES
# entry names a source of LIB in another folder as "LIB@folder/File.cpp|...".
function(run_case name)
  cmake_parse_arguments(C "" "EXPECT;NOT" "LIBS;FILES" ${ARGN})
  set(dir ${WORK}/${name})
  set(libs "")
  set(text "")
  foreach(entry ${C_LIBS})
    string(REPLACE ":" ";" parts "${entry}")
    list(POP_FRONT parts lib)
    list(APPEND libs ${lib})
    file(MAKE_DIRECTORY ${dir}/tree/${lib} ${dir}/roots/${lib})
    file(CREATE_LINK ${dir}/tree/${lib} ${dir}/roots/${lib}/${lib} SYMBOLIC)
    string(APPEND text "set(QR7_ROOT_${lib} \"${dir}/roots/${lib}\")\n")
    string(APPEND text "set(QR7_LINKS_${lib} \"${parts}\")\n")
    set(sources_${lib} "")
  endforeach()
  foreach(entry ${C_FILES})
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts path)
    set(includes "")
    if(parts)
      string(REPLACE "," ";" includes "${parts}")
    endif()
    if(path MATCHES "^([^@]+)@(.*)$")
      set(lib ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
    else()
      string(REGEX REPLACE "/.*$" "" lib "${path}")
    endif()
    set(body "")
    foreach(inc ${includes})
      string(APPEND body "#include \"${inc}\"\n")
    endforeach()
    file(WRITE ${dir}/tree/${path} "${body}")
    if(path MATCHES "\\.cpp$")
      list(APPEND sources_${lib} ${dir}/tree/${path})
    endif()
  endforeach()
  foreach(lib ${libs})
    string(APPEND text "set(QR7_SOURCES_${lib} \"${sources_${lib}}\")\n")
  endforeach()
  file(WRITE ${dir}/graph.cmake "set(QR7_LIBS ${libs})\n${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DGRAPH=${dir}/graph.cmake -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake folds long messages over several lines.
  string(REGEX REPLACE "[ \t\n]+" " " err "${err}")
  if(C_EXPECT STREQUAL "ok")
    if(NOT result EQUAL 0)
      set(failures "${failures}\n${name}: refused, but it is sound:\n${err}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    set(failures "${failures}\n${name}: passed, but it holds: ${C_EXPECT}" PARENT_SCOPE)
  elseif(NOT err MATCHES "${C_EXPECT}")
    set(failures "${failures}\n${name}: refused without naming ${C_EXPECT}:\n${err}" PARENT_SCOPE)
  elseif(C_NOT AND err MATCHES "${C_NOT}")
    set(failures "${failures}\n${name}: blames ${C_NOT} too:\n${err}" PARENT_SCOPE)
  endif()
endfunction()

run_case(sound EXPECT ok
  LIBS "low" "high:low"
  FILES "low/A.h" "low/A.cpp|low/A.h" "high/B.h|low/A.h" "high/B.cpp|high/B.h,low/A.h")
run_case(link_cycle EXPECT "low: link cycle"
  LIBS "low:high" "high:low"
  FILES "low/A.h" "low/A.cpp|low/A.h,high/B.h" "high/B.h" "high/B.cpp|low/A.h")
run_case(upward_include EXPECT "includes high/B.h of high, which is above it"
  LIBS "low" "high:low"
  FILES "low/A.h" "low/A.cpp|high/B.h" "high/B.h" "high/B.cpp|low/A.h")
run_case(include_through_another EXPECT "reaches only through other libraries"
  LIBS "low" "mid:low" "high:mid"
  FILES "low/A.h" "mid/M.h|low/A.h" "high/B.cpp|mid/M.h,low/A.h")
run_case(stale_link EXPECT "high: links low but includes none of its headers"
  LIBS "low" "high:low"
  FILES "low/A.h" "high/B.cpp")
run_case(folder_of_two_libraries EXPECT "holds files of low and other"
  LIBS "low" "other:low"
  FILES "low/A.h" "low/A.cpp|low/A.h" "other@low/C.cpp|low/A.h")
run_case(include_loop_between_files EXPECT "low/A: on an include loop"
  LIBS "low"
  FILES "low/A.h" "low/A.cpp|low/A.h,low/C.h" "low/C.h" "low/C.cpp|low/C.h,low/A.h")
run_case(headers_that_include_each_other EXPECT "low/C: on an include loop"
  LIBS "low"
  FILES "low/A.h|low/C.h" "low/C.h|low/A.h" "low/A.cpp|low/A.h")
run_case(loop_below_a_bystander EXPECT "low/A: on an include loop" NOT "low/D"
  LIBS "low"
  FILES "low/A.h|low/C.h" "low/C.h|low/A.h" "low/D.cpp|low/A.h")
run_case(chain_without_loop EXPECT ok
  LIBS "low"
  FILES "low/A.h" "low/C.h|low/A.h" "low/D.h|low/C.h,low/A.h" "low/A.cpp|low/A.h" "low/D.cpp|low/D.h")

file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "library graph check:${failures}")
endif()
message(STATUS "library graph check: every made-up tree passed or refused as it should")
