# Run by the install before it copies a file: notes the directories of
# QUESTIONEER_INSTALL_DIRS (relative to the prefix) that do not exist yet, and
# their missing parents, so that the uninstall removes what the install
# created and nothing else. The note is kept beside the install manifest and
# named as it is (install_dirs.txt, or install_dirs_COMPONENT.txt for one
# component); like the manifest it lists the paths without DESTDIR. Notes of
# repeated installs add up until an uninstall.
set(note "${QUESTIONEER_BINARY_DIR}/install_dirs.txt")
if(CMAKE_INSTALL_COMPONENT)
  set(note "${QUESTIONEER_BINARY_DIR}/install_dirs_${CMAKE_INSTALL_COMPONENT}.txt")
endif()
set(created)
if(EXISTS "${note}")
  file(STRINGS "${note}" created)
endif()
foreach(dir IN LISTS QUESTIONEER_INSTALL_DIRS)
  set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  while(NOT IS_DIRECTORY "$ENV{DESTDIR}${path}" AND NOT path STREQUAL "/")
    list(APPEND created "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
list(JOIN created "\n" lines)
file(WRITE "${note}" "${lines}\n")
