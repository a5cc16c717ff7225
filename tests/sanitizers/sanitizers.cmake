# Included by the top CMakeLists.txt in the Asan and Tsan build types, after
# every target is defined: each program of such a build (the program, the
# test and bench programs, the build's own tools) carries the run-time options
# of qel_sanitizer_options.cpp.in, which point at the suppression files beside
# it. Environment variables (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS,
# TSAN_OPTIONS) still override any option.
configure_file(${CMAKE_CURRENT_LIST_DIR}/qel_sanitizer_options.cpp.in
  ${CMAKE_BINARY_DIR}/qel_sanitizer_options.cpp @ONLY)

# One planted fault of each kind this build checks must fail its run with
# the sanitizer's report, and a run with none must pass; else a clean suite
# proves nothing (qel_planted_fault.cpp). Built before the options are added
# below, so it runs with the options every program of the build has.
add_executable(qel_planted_fault ${CMAKE_CURRENT_LIST_DIR}/qel_planted_fault.cpp)
target_link_libraries(qel_planted_fault PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
add_library(qel_planted_thread_local MODULE ${CMAKE_CURRENT_LIST_DIR}/qel_planted_thread_local.cpp)
add_dependencies(qel_planted_fault qel_planted_thread_local)
target_compile_definitions(qel_planted_fault PRIVATE
  QEL_PLANTED_THREAD_LOCAL_LIBRARY="$<TARGET_FILE:qel_planted_thread_local>")
if(QEL_BUILD_TYPE STREQUAL "ASAN")
  set(qel_planted_faults
    overflow "ERROR: AddressSanitizer: heap-buffer-overflow"
    use-after-free "ERROR: AddressSanitizer: heap-use-after-free"
    leak "ERROR: LeakSanitizer: detected memory leaks"
    undefined "runtime error: signed integer overflow")
else()
  set(qel_planted_faults data-race "WARNING: ThreadSanitizer: data race")
endif()
set(qel_first_planted_fault)
while(qel_planted_faults)
  list(POP_FRONT qel_planted_faults kind report)
  if(NOT qel_first_planted_fault)
    set(qel_first_planted_fault ${kind})
  endif()
  add_test(NAME Sanitizers.APlantedFaultFailsItsRun.${kind} COMMAND bash -c [=[
    out=$("$1" "$2" 2>&1); status=$?
    [ $status -ne 0 ] && grep -qF -- "$3" <<<"$out" && exit 0
    echo "status $status, wanted a failing status and "$3" in:"; echo "$out"; exit 1
  ]=] check $<TARGET_FILE:qel_planted_fault> ${kind} ${report})
endwhile()
set(qel_clean_run [=[
  out=$("$1" "$2" 2>&1); status=$?
  [ $status -eq 0 ] && ! grep -qE -- "$3" <<<"$out" && exit 0
  echo "status $status:"; echo "$out"; exit 1
]=])
add_test(NAME Sanitizers.ARunWithoutAFaultPasses COMMAND bash -c "${qel_clean_run}"
  check $<TARGET_FILE:qel_planted_fault> none "${QEL_SANITIZER_REPORT_REGEX}")
if(QEL_BUILD_TYPE STREQUAL "ASAN")
  # A thread-local block where the leak check's tracer once crashed at exit,
  # holding the only pointer to a heap block.
  add_test(NAME Sanitizers.AThreadLocalBlockAtAPagesStartLeavesTheLeakCheckStanding
    COMMAND bash -c "${qel_clean_run}"
    check $<TARGET_FILE:qel_planted_fault> thread-local-block "${QEL_SANITIZER_REPORT_REGEX}")
endif()
# A report from a process whose status the test ignores still fails the
# test, through the properties every test of the build has.
add_test(NAME Sanitizers.AReportInATestsOutputFailsTheTest
  COMMAND bash -c [=["$1" "$2"; exit 0]=] check $<TARGET_FILE:qel_planted_fault> ${qel_first_planted_fault})
set_tests_properties(Sanitizers.AReportInATestsOutputFailsTheTest PROPERTIES
  ${QEL_SANITIZER_TEST_PROPERTIES} WILL_FAIL TRUE)

function(qel_collect_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qel_collect_executables(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

qel_collect_executables(${CMAKE_SOURCE_DIR} qel_executables)
foreach(t IN LISTS qel_executables)
  target_sources(${t} PRIVATE ${CMAKE_BINARY_DIR}/qel_sanitizer_options.cpp)
endforeach()
