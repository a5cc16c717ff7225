# Included by the top CMakeLists.txt in the Asan and Tsan build types, after
# every target is defined: each program of such a build (the program, the
# test and bench programs, the build's own tools) carries the run-time options
# of qel_sanitizer_options.cpp.in, which point at the suppression files beside
# it. Environment variables (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS,
# TSAN_OPTIONS) still override any option.
configure_file(${CMAKE_CURRENT_LIST_DIR}/qel_sanitizer_options.cpp.in
  ${CMAKE_BINARY_DIR}/qel_sanitizer_options.cpp @ONLY)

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
