# carrowind_library(NAME SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
#
# A static library whose public headers are the .h files of its own folder, reachable by the
# path from src/ ("engine/zip/zip_archive.h") and by nothing else: each library gets its own
# include tree in the build folder holding only links to its headers. A target sees another
# library's headers only by linking it, so the build refuses an include across the layering.
function(carrowind_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(tree ${CMAKE_BINARY_DIR}/include/${name})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(MAKE_DIRECTORY ${tree}/${folder})
  foreach(header ${headers})
    get_filename_component(leaf ${header} NAME)
    if(WIN32)
      configure_file(${header} ${tree}/${folder}/${leaf} COPYONLY)
    else()
      file(CREATE_LINK ${header} ${tree}/${folder}/${leaf} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${tree})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()
