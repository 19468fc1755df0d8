# The layers of src/, declared lowest first with questioneer_layer(NAME DIR...).
# Each call makes the static library questioneer_NAME of the sources in
# src/DIR/*.cpp, linked on the layer declared before it. The layer's headers
# are seen through an include root of its own, QUESTIONEER_LAYER_ROOT/NAME, holding only
# a link to each of its directories: a target sees the roots of its own layer
# and of those below, so an include that points up the list does not compile.
# The table of layers is written to QUESTIONEER_LAYER_TABLE (a line a layer: the name,
# then its directories) for the test that checks what every file includes.
set(QUESTIONEER_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
set(QUESTIONEER_LAYER_TABLE ${CMAKE_BINARY_DIR}/layers/table.txt)
set_property(GLOBAL PROPERTY questioneer_layers "")
set_property(GLOBAL PROPERTY questioneer_layer_table "")

#
# A layer that is a program of its own beside the others (the bank tool) is
# declared last and names the layer it builds on with ON: it sees that layer
# and those below it, and no layer it does not link.
function(questioneer_layer name)
  cmake_parse_arguments(LAYER "" "ON" "" ${ARGN})
  set(ARGN ${LAYER_UNPARSED_ARGUMENTS})
  set(root ${QUESTIONEER_LAYER_ROOT}/${name})
  # Links only, never what they point at: a layer that gave up a directory
  # loses its link on the next configure.
  file(GLOB stale LIST_DIRECTORIES true ${root}/*)
  foreach(link IN LISTS stale)
    file(REMOVE ${link})
  endforeach()
  file(MAKE_DIRECTORY ${root})
  set(sources "")
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
  endforeach()
  add_library(questioneer_${name} STATIC ${sources})
  target_include_directories(questioneer_${name} PUBLIC ${root})
  get_property(below GLOBAL PROPERTY questioneer_layers)
  if(LAYER_ON)
    target_link_libraries(questioneer_${name} PUBLIC questioneer_${LAYER_ON})
  elseif(below)
    list(GET below -1 under)
    target_link_libraries(questioneer_${name} PUBLIC questioneer_${under})
  else()
    target_link_libraries(questioneer_${name} PUBLIC questioneer_warnings)
  endif()
  set_property(GLOBAL APPEND PROPERTY questioneer_layers ${name})

  list(JOIN ARGN " " dirs)
  set_property(GLOBAL APPEND_STRING PROPERTY questioneer_layer_table "${name} ${dirs}\n")
  get_property(table GLOBAL PROPERTY questioneer_layer_table)
  file(WRITE ${QUESTIONEER_LAYER_TABLE} "${table}")
endfunction()
