# Removes every file that an install manifest lists, then the directories
# that the install created (noted beside the manifest, see CreatedDirs.cmake)
# once they are empty. Directories that were there before, such as bin/ or
# share/man/man6/, are left in place. The manifest lists the paths without
# DESTDIR: give the same DESTDIR as to the install.
#   [DESTDIR=...] cmake -DMANIFEST=build/install_manifest.txt -P cmake/Uninstall.cmake
#
# All or nothing: each file is first moved aside within its own directory,
# and when one cannot be (no rights to change that directory), those moved
# are put back, nothing is removed, the note of the directories is kept for
# a later uninstall, and the script fails naming the file.
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest at \"${MANIFEST}\": nothing was installed from this build")
endif()

file(STRINGS "${MANIFEST}" installed)
set(moved)
set(refused)
foreach(listed IN LISTS installed)
  set(file "$ENV{DESTDIR}${listed}")
  if(NOT EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
    message(STATUS "Already gone: ${file}")
    continue()
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME)
  set(aside "${dir}/.${name}.uninstalling")
  file(RENAME "${file}" "${aside}" RESULT renamed)
  if(NOT renamed STREQUAL "0")
    set(refused "${file}: ${renamed}")
    break()
  endif()
  list(APPEND moved "${file}")
endforeach()

if(refused)
  foreach(file IN LISTS moved)
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(name "${file}" NAME)
    file(RENAME "${dir}/.${name}.uninstalling" "${file}")
  endforeach()
  message(FATAL_ERROR "Cannot remove ${refused}\n"
    "Nothing was uninstalled. Uninstall with the rights of the install, "
    "for instance as root: sudo make uninstall (or su -c 'make uninstall').")
endif()

foreach(file IN LISTS moved)
  message(STATUS "Removing ${file}")
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME)
  file(REMOVE "${dir}/.${name}.uninstalling")
endforeach()

get_filename_component(manifest_dir "${MANIFEST}" DIRECTORY)
get_filename_component(manifest_name "${MANIFEST}" NAME)
string(REGEX REPLACE "^install_manifest" "install_dirs" note_name "${manifest_name}")
set(note "${manifest_dir}/${note_name}")
if(EXISTS "${note}")
  file(STRINGS "${note}" created)
  # Deepest first: a directory sorts after its parent.
  list(SORT created ORDER DESCENDING)
  set(left_behind)
  set(stuck)
  foreach(listed IN LISTS created)
    set(dir "$ENV{DESTDIR}${listed}")
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      file(GLOB left "${dir}/*" "${dir}/.*")
      if(left)
        message(STATUS "Leaving ${dir}/: other files are in it")
      else()
        message(STATUS "Removing ${dir}/")
        file(REMOVE_RECURSE "${dir}")
        if(IS_DIRECTORY "${dir}")
          list(APPEND stuck "${dir}")
        endif()
      endif()
      if(IS_DIRECTORY "${dir}")
        list(APPEND left_behind "${listed}")
      endif()
    endif()
  endforeach()
  # The note keeps the directories still there, for an uninstall that can
  # remove them once they are empty.
  if(left_behind)
    list(JOIN left_behind "\n" lines)
    file(WRITE "${note}" "${lines}\n")
  else()
    file(REMOVE "${note}")
  endif()
  if(stuck)
    list(JOIN stuck ", " stuck)
    message(FATAL_ERROR "Cannot remove the empty directories ${stuck}: uninstall with the "
      "rights of the install to remove them too.")
  endif()
endif()
