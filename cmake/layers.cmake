# cv_layer(<name> [FOLDER folder] [HEADERS files...] [SOURCES files...]
#          [USES layers...] [LINKS libraries...] [HEADER_LINKS targets...])
#
# A layer: the static library cv_<name> and the interface target
# cv_<name>_headers. Its headers are found as "<folder>/file.h" through a
# directory of its own in the build tree that holds only its own headers
# (links to them, in a <folder> directory) and, through the _headers targets
# of the layers it USES, theirs: an include of a layer it does not use is
# not found, so the build fails on it. FOLDER defaults to <name>; HEADERS
# (paths under src/) to every header of the folder itself (not of its
# sub-folders), for a layer that has a folder of its own. HEADER_LINKS are what the
# layer's own headers include (a library's headers, never its code).
function(cv_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "FOLDER" "HEADERS;SOURCES;USES;LINKS;HEADER_LINKS")
  if(NOT layer_FOLDER)
    set(layer_FOLDER ${name})
  endif()
  add_library(cv_${name}_headers INTERFACE)
  cv_layer_root(cv_${name}_headers ${name} ${layer_FOLDER} ${layer_HEADERS})
  foreach(used IN LISTS layer_USES)
    target_link_libraries(cv_${name}_headers INTERFACE cv_${used}_headers)
  endforeach()
  target_link_libraries(cv_${name}_headers INTERFACE ${layer_HEADER_LINKS})
  add_library(cv_${name} STATIC ${layer_SOURCES})
  target_compile_options(cv_${name} PRIVATE ${CV_WARNINGS})
  target_link_libraries(cv_${name} PUBLIC cv_${name}_headers)
  foreach(used IN LISTS layer_USES)
    target_link_libraries(cv_${name} PUBLIC cv_${used})
  endforeach()
  target_link_libraries(cv_${name} PUBLIC ${layer_LINKS})
endfunction()

# cv_layer_root(<target> <name> <folder> [headers...]): gives target the
# include directory of layer name, in which "<folder>/x.h" is a link to
# src/<folder>/x.h for each of the headers (paths under src/; by default
# every header of src/<folder> itself). Made afresh at each configure.
function(cv_layer_root target name folder)
  set(headers ${ARGN})
  if(NOT headers)
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS headers)
    get_filename_component(parent ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} INTERFACE ${root})
endfunction()
