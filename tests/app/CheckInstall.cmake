# Installs the build into a fresh prefix, as `cmake --install <build> --prefix ~/.local` does for
# a user, and checks that the program, its desktop entry and its icon land where desktops look.
# Run with -DBUILD_DIR=<build> -DWORK_DIR=<scratch folder>.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix with space")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

foreach(file bin/folvia share/applications/folvia.desktop share/icons/hicolor/scalable/apps/folvia.svg)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "cmake --install put no ${file} into the prefix")
  endif()
endforeach()

file(STRINGS "${prefix}/share/applications/folvia.desktop" entry)
foreach(line IN ITEMS "Exec=\"${prefix}/bin/folvia\"" "Icon=folvia" "Type=Application" "Name=Folvia")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "The installed desktop entry lacks the line ${line}:\n${entry}")
  endif()
endforeach()

file(READ "${prefix}/share/icons/hicolor/scalable/apps/folvia.svg" icon LIMIT 512)
if(NOT icon MATCHES "<svg")
  message(FATAL_ERROR "The installed icon is no SVG picture")
endif()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${prefix}/share/applications/folvia.desktop"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "error:|warning:")
    message(FATAL_ERROR "desktop-file-validate finds fault with the entry:\n${output}")
  endif()
else()
  message(STATUS "desktop-file-validate is missing (desktop-file-utils): the entry's syntax went unchecked")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
