# Helpers shared by every subsystem's CMakeLists.

# Adds each immediate subfolder of the current folder that has a CMakeLists.txt.
# Target names resolve at generate time, so the order does not matter.
function(folvia_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# folvia_add_library(NAME folder SOURCES ... LIBS ...)
# Makes the static library folvia_<folder> from the given sources.
function(folvia_add_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(folvia_${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(folvia_${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(folvia_${ARG_NAME} PUBLIC ${ARG_LIBS})
endfunction()

# folvia_add_test(NAME name SOURCES ... LIBS ... [ENVIRONMENT VAR=value ...])
# One GoogleTest executable; each test case becomes a CTest test, run with ENVIRONMENT set.
# The test main picks the offscreen Qt platform; tests use temporary folders, never the user's.
function(folvia_add_test)
  cmake_parse_arguments(ARG "SERIAL" "NAME" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} folvia_testsupport GTest::gtest GTest::gmock)
  # Tests describe records with designated initializers naming only the fields they look at.
  target_compile_options(${ARG_NAME} PRIVATE -Wno-missing-field-initializers)
  # SERIAL: tests that listen to real time (a sound server's output) run with nothing beside them.
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial} ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# folvia_add_bus_test(NAME name SOURCES ... LIBS ...)
# A test binary that talks over a private session bus of its own (dbus-run-session), so it
# never reaches the desktop's services; without dbus-run-session its tests skip. The test list
# is written when the target is made, so the wrapper is in place before.
function(folvia_add_bus_test)
  find_program(DBUS_RUN_SESSION dbus-run-session)
  if(DBUS_RUN_SESSION)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${DBUS_RUN_SESSION};--")
  endif()
  folvia_add_test(${ARGN})
endfunction()

# folvia_add_netns_test(NAME name SOURCES ... LIBS ...)
# A test binary that runs inside network namespaces of its own (scripts/netns-run.sh), so that it
# may send multicast and listen beyond loopback without reaching the machine's network. Its tests
# start with FOLVIA_REQUIRE_NETNS() (support/NetNamespace.h) and skip when no namespace could be
# made. Each test process gets a pair of namespaces of its own, so they may run side by side.
function(folvia_add_netns_test)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/netns-run.sh")
  folvia_add_test(${ARGN})
endfunction()
