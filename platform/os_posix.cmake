# The platform module on Linux (POSIX calls).
target_sources(vt_platform PRIVATE
  env_posix.cpp
  file_lock_posix.cpp
  files_posix.cpp
  folder_handle_posix.cpp
  folders_posix.cpp
  library_posix.cpp
  names_posix.cpp
  process_posix.cpp
  program_guard_posix.cpp
  stdio_posix.cpp
  text_posix.cpp
)
target_link_libraries(vt_platform PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
