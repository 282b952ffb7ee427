# Shared compile settings for every target of the project.
function(terminal_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local)
  if(TERMINAL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(TERMINAL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# terminal_add_library(name SOURCES ... DEPS ...): one static library per area.
function(terminal_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  terminal_target_options(${name})
endfunction()

# terminal_add_gtest(name SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program registered with CTest.
# Every test gets the label "unit" unless LABELS says otherwise. The macros TERMINAL_BINARY_DIR and
# TERMINAL_SOURCE_DIR name the build and source trees; tests run with QT_QPA_PLATFORM=offscreen.
# The normal build registers every case as its own test; the sanitizer build registers the program.
# ALSO_WITHOUT_ASLR FILTER registers the cases that the GoogleTest filter selects a second time, run
# under `setarch x86_64 -R` (address randomisation off), named "aslr_off." + the case, with the
# label "aslr_off" alone (the discovery passes properties on as a flat list). The pointer handler
# fault of Qt 6.4 that the touch tests guard against depends on bit 32 of the window's address, so
# only about half of the randomised starts show it; without randomisation every start does.
# PROPERTIES adds test properties to every case (e.g. RESOURCE_LOCK, for cases that share a folder
# outside their own). SANITIZER_SHARDS N splits the program's run in the sanitizer build into N
# tests that share its cases out (GoogleTest's sharding), for a program whose cases together take
# long enough to hold up the whole run.
function(terminal_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;ALSO_WITHOUT_ASLR;SANITIZER_SHARDS" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if("unit" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TERMINAL_UNIT_TEST_TARGETS ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  terminal_target_options(${name})
  # Where tests find the built program and the source tree's data.
  target_compile_definitions(${name} PRIVATE TERMINAL_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                             TERMINAL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TERMINAL_SANITIZE)
    # Under the sanitizers each program runs once as a whole: starting an instrumented process (shadow
    # memory, Qt) per case costs more than most cases do. A failing case fails the program, and ctest
    # shows the program's whole output with the case's name. TIMEOUT bounds one case in the normal
    # build, so the whole program gets a multiple of it.
    math(EXPR whole_timeout "${ARG_TIMEOUT} * 5")
    if(ARG_SANITIZER_SHARDS)
      math(EXPR last_shard "${ARG_SANITIZER_SHARDS} - 1")
      foreach(shard RANGE ${last_shard})
        add_test(NAME ${name}.${shard} COMMAND ${name})
        set_tests_properties(${name}.${shard} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${whole_timeout}
          ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SANITIZER_SHARDS};GTEST_SHARD_INDEX=${shard}"
          ${ARG_PROPERTIES})
      endforeach()
    else()
      add_test(NAME ${name} COMMAND ${name})
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${whole_timeout}
                                              ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
    endif()
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
    if(ARG_ALSO_WITHOUT_ASLR)
      # The discovery takes the launcher from the target as it is at this call.
      set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR setarch x86_64 -R)
      gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        TEST_PREFIX "aslr_off."
        TEST_FILTER "${ARG_ALSO_WITHOUT_ASLR}"
        PROPERTIES LABELS aslr_off TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
      set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
    endif()
  endif()
endfunction()
