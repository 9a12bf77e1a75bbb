# morval_layer(NAME SOURCES folder... [USES layer...] [VERSION])
#
# Makes the static library morval_NAME from the .cpp files of its folders, and its view:
# build/layers/NAME/, a tree of symbolic links to the folders of this layer and of every
# layer it uses, the only include root it compiles with. One folder is one layer: a
# folder's files all belong to it. A source
# that includes a header of a layer it does not use finds no such file. VERSION adds the
# generated version.h to the view.
function(morval_layer name)
  cmake_parse_arguments(L "VERSION" "" "SOURCES;USES" ${ARGN})
  set(sources "")
  set(paths "")
  set(headers "")
  foreach(folder ${L_SOURCES})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(APPEND headers ${found})
    list(APPEND paths ${folder})
  endforeach()
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/main.cpp)

  # What this layer may include: its own paths and, through the layers it uses, theirs.
  set(visible ${paths})
  foreach(used ${L_USES})
    get_property(theirs GLOBAL PROPERTY MORVAL_LAYER_PATHS_${used})
    list(APPEND visible ${theirs})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY MORVAL_LAYER_PATHS_${name} ${paths})

  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  foreach(path ${visible})
    string(REGEX REPLACE "^src/" "" inside ${path})
    get_filename_component(parent ${view}/${inside} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${view}/${inside} SYMBOLIC)
  endforeach()
  if(L_VERSION)
    file(CREATE_LINK ${CMAKE_BINARY_DIR}/generated/version.h ${view}/version.h SYMBOLIC)
  endif()

  list(JOIN L_USES "," uses)
  set_property(GLOBAL APPEND PROPERTY MORVAL_LAYERS "${name}=${uses}")

  add_library(morval_${name} STATIC ${sources})
  target_include_directories(morval_${name} PRIVATE ${view})
  morval_check_includes(${name} ${sources} ${headers})
  foreach(used ${L_USES})
    target_link_libraries(morval_${name} PUBLIC morval_${used})
  endforeach()
endfunction()

# morval_check_includes(LAYER file...)
#
# Before the layer compiles, its files are checked for an include by a path that climbs
# out of its folder ("../"), starts at "/", or names a header that lies beside the
# including file ("startup.h"): the compiler finds such a header there, past the view,
# so the build refuses it (cmake/CheckLayerIncludes.cmake).
set(MORVAL_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/CheckLayerIncludes.cmake)
function(morval_check_includes name)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/layer_checks)
  set(stamp ${CMAKE_BINARY_DIR}/layer_checks/${name}.includes)
  list(JOIN ARGN "|" files)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFILES=${files} -DSTAMP=${stamp} -P ${MORVAL_CHECK_INCLUDES}
    DEPENDS ${ARGN} ${MORVAL_CHECK_INCLUDES}
    COMMENT "Checking the includes of layer ${name}" VERBATIM)
  add_custom_target(morval_${name}_includes DEPENDS ${stamp})
  add_dependencies(morval_${name} morval_${name}_includes)
endfunction()

# morval_layer_probe(LAYER REFUSES|ALLOWS header...)
#
# A test a header that proves the seams: a probe source that includes `header` is
# compiled in the view of LAYER, the only include root that layer has. REFUSES passes
# when the compiler cannot find the header (a different failure does not count), ALLOWS
# when the probe compiles, the header's own includes and all.
function(morval_layer_probe layer expect)
  foreach(header ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${header})
      message(FATAL_ERROR "layer probe: no header src/${header}")  # a refusal must be of a real one
    endif()
    string(MAKE_C_IDENTIFIER "${layer}_${header}" id)
    set(probe ${CMAKE_BINARY_DIR}/layer_probes/${id}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    set(test Layering.${layer}.${expect}.${header})
    add_test(NAME ${test}
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${CMAKE_BINARY_DIR}/layers/${layer} ${probe})
    if(expect STREQUAL "REFUSES")
      string(REPLACE "." "\\." quoted ${header})
      set_tests_properties(${test} PROPERTIES
        PASS_REGULAR_EXPRESSION "${quoted}'?:? (No such file or directory|file not found)")
    endif()
  endforeach()
endfunction()

# morval_include_check_probe()
#
# Tests of that check, in a folder of their own: a source whose includes climb out of its
# folder and start at "/" must be refused, each line named; and one beside a header it
# names bare ("startup.h", as a file of src/frame/ could), which the compiler would find.
function(morval_include_check_probe)
  set(dir ${CMAKE_BINARY_DIR}/layer_probes/include_check)
  file(MAKE_DIRECTORY ${dir})
  set(probe ${dir}/climbing.cpp)
  file(WRITE ${probe} "#include \"platform/dos/volume.h\"\n#include \"../../frame/startup.h\"\n"
                      "#include \"/usr/include/stdio.h\"\n")
  add_test(NAME Layering.AnIncludePastTheViewIsRefused
           COMMAND ${CMAKE_COMMAND} -DFILES=${probe} -P ${MORVAL_CHECK_INCLUDES})
  set_tests_properties(Layering.AnIncludePastTheViewIsRefused PROPERTIES PASS_REGULAR_EXPRESSION
    "climbs out of its folder.*climbing.cpp: #include \"../../frame/startup.h\".*climbing.cpp: #include \"/usr/include/stdio.h\"")
  file(WRITE ${dir}/startup.h "#pragma once\n")
  set(bare ${dir}/io_check.cpp)
  file(WRITE ${bare} "#include \"platform/dos/volume.h\"\n#include \"startup.h\"\n#include \"version.h\"\n")
  add_test(NAME Layering.ABareIncludeOfAHeaderBesideTheFileIsRefused
           COMMAND ${CMAKE_COMMAND} -DFILES=${bare} -P ${MORVAL_CHECK_INCLUDES})
  # Only the name found beside the file is refused: "version.h", which lies in the view
  # alone, and a header named from src/ pass.
  set_tests_properties(Layering.ABareIncludeOfAHeaderBesideTheFileIsRefused PROPERTIES
    PASS_REGULAR_EXPRESSION "beside the including file.*io_check.cpp: #include \"startup.h\""
    FAIL_REGULAR_EXPRESSION "#include \"(version|platform/dos/volume)\\.h\"")
endfunction()

# morval_layers_picture_test(DOT SVG)
#
# A test that the picture of the layers, a Graphviz file and the SVG drawn from it, shows
# the layers declared with morval_layer() and what each uses
# (cmake/CheckLayersPicture.cmake).
function(morval_layers_picture_test dot svg)
  get_property(layers GLOBAL PROPERTY MORVAL_LAYERS)
  list(JOIN layers "|" layers)
  add_test(NAME Layering.ThePictureShowsTheLayersTheBuildHolds
           COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers} -DDOT=${dot} -DSVG=${svg} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayersPicture.cmake)
endfunction()
