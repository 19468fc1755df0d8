# The layers of src/, declared lowest first with
# questioneer_layer(NAME DIR... [APART DIR...] [ON LAYER]). Each call makes the
# static library questioneer_NAME of the sources in src/DIR/*.cpp, linked on the
# layer declared before it. The layer's headers are seen through an include
# root of its own, QUESTIONEER_LAYER_ROOT/NAME, holding only a link to each of
# its directories: a target sees the roots of its own layer and of those it
# builds on, so an include of any other layer does not compile.
# The table of layers is written to QUESTIONEER_LAYER_TABLE for the test that checks
# what every file includes: a line a layer, its name, "on=" and the layer it builds
# on (none for the lowest), its directories, and "apart=" before each directory that
# stands apart.
set(QUESTIONEER_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
set(QUESTIONEER_LAYER_TABLE ${CMAKE_BINARY_DIR}/layers/table.txt)
set_property(GLOBAL PROPERTY questioneer_layers "")
set_property(GLOBAL PROPERTY questioneer_layer_table "")

# A layer that builds on another than the one declared before it (the
# adapters on the devices, the bank tool on the study modes) names it with
# ON: it sees that layer and those below it, and no layer it does not link.
#
# The directories after APART stand side by side on those before it (the
# screens on the shell): each includes its own headers and those of the
# directories before APART, never one of another directory after APART.
# They share the layer's library, so this holds by the check alone.
function(questioneer_layer name)
  cmake_parse_arguments(LAYER "" "ON" "APART" ${ARGN})
  set(ARGN ${LAYER_UNPARSED_ARGUMENTS} ${LAYER_APART})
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
  set(under "")
  if(LAYER_ON)
    set(under ${LAYER_ON})
  elseif(below)
    list(GET below -1 under)
  endif()
  if(under)
    target_link_libraries(questioneer_${name} PUBLIC questioneer_${under})
  else()
    target_link_libraries(questioneer_${name} PUBLIC questioneer_warnings)
  endif()
  set_property(GLOBAL APPEND PROPERTY questioneer_layers ${name})

  set(line "${name} on=${under}")
  foreach(dir IN LISTS LAYER_UNPARSED_ARGUMENTS)
    string(APPEND line " ${dir}")
  endforeach()
  foreach(dir IN LISTS LAYER_APART)
    string(APPEND line " apart=${dir}")
  endforeach()
  set_property(GLOBAL APPEND_STRING PROPERTY questioneer_layer_table "${line}\n")
  get_property(table GLOBAL PROPERTY questioneer_layer_table)
  file(WRITE ${QUESTIONEER_LAYER_TABLE} "${table}")
endfunction()
