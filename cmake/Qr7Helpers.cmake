# qr7_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT s] [RESOURCE_LOCK name])
# One GoogleTest program; every test case becomes a CTest test with a hard timeout. Every test
# process runs in its own object namespace (tests/support/TestNamespace.cpp), so the named
# objects it opens ("mymemory", "TouchPipe", ...) never meet a running controller's or another
# test's, and are removed when it ends.
function(qr7_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  set_property(GLOBAL APPEND PROPERTY QR7_GTEST_PROGRAMS ${name})
  if(WIN32)
    # The Windows cross-build runs every program under wine, one CTest test per program (one
    # wine start each), but those cmake/Qr7WindowsTests.cmake keeps Linux-only: they stay
    # declared (for the calls that follow a declaration) but are not built.
    get_property(linux_only GLOBAL PROPERTY QR7_LINUX_ONLY_TESTS)
    if(name IN_LIST linux_only)
      add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestNamespace.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} qr7_platform GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(WIN32)
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/windows/posix_compat.h)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # Every program shares one wine prefix, one machine: named objects are shared by all.
    set_tests_properties(${name} PROPERTIES ${props} LABELS windows)
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    PROPERTIES ${props}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# qr7_linux_only_test(NAME REASON): keeps the test program NAME out of the Windows cross-build,
# for REASON (cmake/Qr7WindowsTests.cmake holds the calls).
function(qr7_linux_only_test name reason)
  if(reason STREQUAL "")
    message(FATAL_ERROR "qr7_linux_only_test(${name}): give the reason it cannot run under wine")
  endif()
  get_property(listed GLOBAL PROPERTY QR7_LINUX_ONLY_TESTS)
  if(name IN_LIST listed)
    message(FATAL_ERROR "qr7_linux_only_test: ${name} is listed twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY QR7_LINUX_ONLY_TESTS ${name})
  set_property(GLOBAL PROPERTY QR7_LINUX_ONLY_REASON_${name} "${reason}")
endfunction()

# Called once every test program is declared: a Linux-only name that is not a test program fails
# the configure step; the Windows cross-build says which programs it leaves out and why.
function(qr7_check_linux_only_tests)
  get_property(declared GLOBAL PROPERTY QR7_GTEST_PROGRAMS)
  get_property(linux_only GLOBAL PROPERTY QR7_LINUX_ONLY_TESTS)
  set(stale "")
  foreach(name ${linux_only})
    if(NOT name IN_LIST declared)
      list(APPEND stale ${name})
    endif()
  endforeach()
  if(stale)
    list(JOIN stale ", " stale_text)
    message(FATAL_ERROR "cmake/Qr7WindowsTests.cmake keeps test programs Linux-only that no "
                        "qr7_add_gtest declares: ${stale_text}. Remove or rename them there.")
  endif()
  if(WIN32)
    foreach(name ${linux_only})
      get_property(reason GLOBAL PROPERTY QR7_LINUX_ONLY_REASON_${name})
      message(STATUS "Linux-only test program ${name}: ${reason}")
    endforeach()
  endif()
endfunction()

# qr7_add_benchmark(NAME SOURCES a.cpp LIBS lib1)
function(qr7_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()

# qr7_add_fuzzer(NAME SOURCES a.cpp LIBS lib1 CHECK function [SEEDS folder])
# CHECK: the target's check (fuzz/FuzzCheck.h), defined in its SOURCES; the libFuzzer entry that
# runs it is generated from fuzz/FuzzEntry.cpp.in. SEEDS: the target's seed corpus (relative to
# the current source folder), which scripts/fuzz runs it with and the test build replays
# (tests/fuzz/). Every target is listed in <build>/fuzz/targets.txt ("name binary seeds" per
# line) and built by the target qr7_fuzzers. Like a test program, each fuzz process has an
# object namespace of its own: a run beside a working controller never writes into its shared
# objects.
function(qr7_add_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;CHECK" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CHECK)
    message(FATAL_ERROR "qr7_add_fuzzer(${name}): name the target's CHECK function")
  endif()
  set(QR7_FUZZ_NAME ${name})
  set(QR7_FUZZ_CHECK ${F_CHECK})
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${name}_entry.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/fuzz/FuzzEntry.cpp.in ${entry} @ONLY)
  add_executable(${name} ${F_SOURCES} ${entry} ${PROJECT_SOURCE_DIR}/tests/support/TestNamespace.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS} qr7_platform)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(seeds "-")
  if(F_SEEDS)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QR7_FUZZ_LIST "${name} $<TARGET_FILE:${name}> ${seeds}")
  set_property(GLOBAL APPEND PROPERTY QR7_FUZZ_TARGETS ${name})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(qr7_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qr7_library_root(TARGET FOLDERS folder)
# Gives a controller library an include root of its own in the build tree, holding a link to its
# folder (one folder is one library, named after it) and nothing else. A library therefore sees
# only its own headers and those of the libraries it links, and an include the link list does
# not allow fails to compile. Spellings stay "folder/File.h".
function(qr7_library_root target)
  cmake_parse_arguments(R "" "" "FOLDERS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Drop the links of an earlier configure (links only: never what they point to).
  file(GLOB entries LIST_DIRECTORIES true ${root}/*)
  foreach(entry ${entries})
    if(IS_SYMLINK ${entry})
      file(REMOVE ${entry})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${R_FOLDERS})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/controller/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  qr7_graph_library(${target} ${root})
endfunction()

# qr7_graph_library(TARGET ROOT): enters a library and its include root into the library graph
# that the test library_graph_check inspects.
function(qr7_graph_library target root)
  set_property(GLOBAL APPEND PROPERTY QR7_GRAPH_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY QR7_INCLUDE_ROOT ${root})
endfunction()

# Writes the library graph (each library's include root, sources and direct links to other
# libraries of the graph) to qr7_library_graph.cmake in the build tree. Called once, after
# every library is declared.
function(qr7_write_library_graph)
  get_property(libs GLOBAL PROPERTY QR7_GRAPH_LIBRARIES)
  set(text "# Generated by qr7_write_library_graph().\nset(QR7_LIBS ${libs})\n")
  foreach(lib ${libs})
    get_target_property(root ${lib} QR7_INCLUDE_ROOT)
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    if(NOT sources)
      set(sources "")
    endif()
    set(files "")
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      list(APPEND files ${source})
    endforeach()
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${lib} LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    set(direct "")
    foreach(link ${links})
      if(link IN_LIST libs)
        list(APPEND direct ${link})
      endif()
    endforeach()
    string(APPEND text "set(QR7_ROOT_${lib} \"${root}\")\n")
    string(APPEND text "set(QR7_SOURCES_${lib} \"${files}\")\n")
    string(APPEND text "set(QR7_LINKS_${lib} \"${direct}\")\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/qr7_library_graph.cmake "${text}")
endfunction()
