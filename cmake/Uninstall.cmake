# Removes every file that an install manifest lists, then the directories
# that the install created (noted beside the manifest, see CreatedDirs.cmake)
# once they are empty. Directories that were there before, such as bin/ or
# share/man/man6/, are left in place. The manifest lists the paths without
# DESTDIR: give the same DESTDIR as to the install.
#   [DESTDIR=...] cmake -DMANIFEST=build/install_manifest.txt -P cmake/Uninstall.cmake
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest at \"${MANIFEST}\": nothing was installed from this build")
endif()

file(STRINGS "${MANIFEST}" installed)
foreach(listed IN LISTS installed)
  set(file "$ENV{DESTDIR}${listed}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
endforeach()

get_filename_component(manifest_dir "${MANIFEST}" DIRECTORY)
get_filename_component(manifest_name "${MANIFEST}" NAME)
string(REGEX REPLACE "^install_manifest" "install_dirs" note_name "${manifest_name}")
set(note "${manifest_dir}/${note_name}")
if(EXISTS "${note}")
  file(STRINGS "${note}" created)
  # Deepest first: a directory sorts after its parent.
  list(SORT created ORDER DESCENDING)
  foreach(listed IN LISTS created)
    set(dir "$ENV{DESTDIR}${listed}")
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      file(GLOB left "${dir}/*" "${dir}/.*")
      if(NOT left)
        message(STATUS "Removing ${dir}/")
        file(REMOVE_RECURSE "${dir}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${note}")
endif()
