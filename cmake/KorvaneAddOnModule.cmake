# The add-on module the host loads: KorvaneAddOn.so in the build root, with the add-on
# file's resources (KorvaneAddOn.rsrc) copied beside it. Only the two host-interface
# functions of Platform/Module/ are exported; every other symbol, the static libraries'
# included, stays inside the module.
file(GLOB korvane_module_sources CONFIGURE_DEPENDS "${KORVANE_ROOT}/Platform/Module/*.cpp")
add_library(korvane_addon MODULE ${korvane_module_sources})
target_link_libraries(korvane_addon PRIVATE korvane_flags korvane korvane_platform)
set_target_properties(korvane_addon PROPERTIES
  OUTPUT_NAME KorvaneAddOn
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS "${KORVANE_ROOT}/Platform/Module/KorvaneAddOn.map")
target_link_options(korvane_addon PRIVATE
  "LINKER:--version-script=${KORVANE_ROOT}/Platform/Module/KorvaneAddOn.map"
  "LINKER:--exclude-libs,ALL"
  "LINKER:--no-undefined")
add_custom_command(TARGET korvane_addon POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${KORVANE_ROOT}/Resources/KorvaneAddOn.rsrc"
          "$<TARGET_FILE_DIR:korvane_addon>/KorvaneAddOn.rsrc"
  VERBATIM)
set(KORVANE_ADDON_MODULE "${CMAKE_BINARY_DIR}/KorvaneAddOn.so" CACHE INTERNAL "the built add-on module")
