# The layer table, cmake/Layers.txt: per component target its folder (KORVANE_LAYER_FOLDER_<target>)
# and the components it links (KORVANE_LAYER_LINKS_<target>); KORVANE_LAYERS lists the targets
# bottom up.
set(KORVANE_LAYERS "")
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/Layers.txt" _korvane_layer_rows REGEX "^[A-Za-z]")
foreach(row IN LISTS _korvane_layer_rows)
  string(REGEX MATCHALL "[^ \t]+" words "${row}")
  list(POP_FRONT words target folder)
  list(APPEND KORVANE_LAYERS ${target})
  set(KORVANE_LAYER_FOLDER_${target} "${folder}")
  set(KORVANE_LAYER_LINKS_${target} "${words}")
endforeach()

# korvane_include_root(<target> <folder>)
# Lets <target>, and what links it, include the files of <folder> (relative to the repository)
# as "<folder's last name>/...", and nothing beside them: the include root is a build-tree
# folder holding one link, to <folder>.
function(korvane_include_root target folder)
  get_filename_component(name "${folder}" NAME)
  string(REPLACE "/" "_" rootName "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include-roots/${rootName}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${name}" SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  elseif(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# korvane_layer_root(<target>)
# The include root of the table's folder for <target> (the add-on's entry points, the
# Sources row, have no headers and get none).
function(korvane_layer_root target)
  if(NOT KORVANE_LAYER_FOLDER_${target} STREQUAL "Sources")
    korvane_include_root(${target} "${KORVANE_LAYER_FOLDER_${target}}")
  endif()
endfunction()

# korvane_component(<target>)
# One static library of the .cpp files directly inside the table's folder for <target>
# (globbed, so adding a file needs no edit here), linking the components its row names and
# seeing its own folder's headers and theirs. A folder without .cpp files yet gives a
# header-only target.
function(korvane_component target)
  set(folder "${CMAKE_SOURCE_DIR}/${KORVANE_LAYER_FOLDER_${target}}")
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC korvane_flags ${KORVANE_LAYER_LINKS_${target}})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE korvane_flags ${KORVANE_LAYER_LINKS_${target}})
  endif()
  korvane_layer_root(${target})
endfunction()

# korvane_test(<name> [LIBS <targets>...])
# One GoogleTest program of the .cpp files in the calling folder, run through CTest. It sees
# the headers of what it links and of Tests/ (the shared test helpers).
function(korvane_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE korvane_flags ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  korvane_include_root(${name} Tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()
