# Checks a list of links against the allowed dependency directions, for the tests of the check:
#   cmake -DFOLVIA_EDGES=browse_ui>playback_ui,store>platform -P cmake/CheckDependencies.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Dependencies.cmake)
string(REPLACE "," ";" edges "${FOLVIA_EDGES}")
folvia_check_edges("${edges}")
