# Installs into a fresh prefix and checks that the program, its menu entry and its icons land
# where a Linux desktop looks for them:  cmake -DBUILD=<build> -DPREFIX=<folder> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(f bin/vantorel share/applications/com.vantorel.app.desktop
    share/icons/hicolor/32x32/apps/com.vantorel.app.png
    share/icons/hicolor/128x128/apps/com.vantorel.app.png
    share/icons/hicolor/256x256/apps/com.vantorel.app.png)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/com.vantorel.app.desktop entry)
foreach(line "Exec=vantorel" "Icon=com.vantorel.app" "Type=Application" "Name=Vantorel")
  list(FIND entry "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
# The entry as a desktop reads it: errors fail, and so do hints (such as a second main category,
# which lists the program twice in a menu).
find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/com.vantorel.app.desktop
  RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate refused the entry: ${said}")
endif()
file(REMOVE_RECURSE ${PREFIX})
