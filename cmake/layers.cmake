# cv_layer(<name> [FOLDER folder] [SOURCES files...] [USES layers...]
#          [LINKS libraries...] [HEADER_LINKS targets...])
#
# A layer: the static library cv_<name> and the interface target
# cv_<name>_headers. Its headers are found as "<folder>/file.h" through a
# directory of its own in the build tree that holds only its folder (a link
# to src/<folder>) and, through the _headers targets of the layers it USES,
# theirs: an include of a layer it does not use is not found, so the build
# fails on it. FOLDER defaults to <name>. HEADER_LINKS are what the
# layer's own headers include (a library's headers, never its code).
function(cv_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "FOLDER" "SOURCES;USES;LINKS;HEADER_LINKS")
  if(NOT layer_FOLDER)
    set(layer_FOLDER ${name})
  endif()
  add_library(cv_${name}_headers INTERFACE)
  cv_layer_root(cv_${name}_headers ${name} ${layer_FOLDER})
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

# cv_layer_root(<target> <name> <folder>): gives target the include
# directory of layer name, in which "<folder>" is src/<folder>.
function(cv_layer_root target name folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} INTERFACE ${root})
endfunction()
