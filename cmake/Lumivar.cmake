# Shared build rules: warnings, sanitizers, and the library/test helpers.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(LUMIVAR_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMIVAR_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMIVAR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMIVAR_SANITIZE must be empty, asan or tsan")
endif()

# lumivar_library(NAME DEPS...): one library per subsystem, built from every
# .cpp below the calling directory. A subsystem with no sources yet is an
# interface library so that its dependants still configure.
function(lumivar_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# lumivar_tests(NAME LIBS... [LABELS label...]): one GoogleTest binary from
# the given sources, each test registered with CTest.
function(lumivar_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumivar_test_support GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # Headless tests run without a display: whatever they make that would open
  # a window (a view of an opened document, say) stays off the server the X
  # tests share.
  set(props ENVIRONMENT "DISPLAY=")
  set(timeout 300)
  if(T_LABELS)
    set(props LABELS "${T_LABELS}")
    # The X tests take the shared server in turn, so a test's time counts
    # its wait behind the others that started with it.
    set(timeout 1200)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${LUMIVAR_BIN_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} TIMEOUT ${timeout})
endfunction()
