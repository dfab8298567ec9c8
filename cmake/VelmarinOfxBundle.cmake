# velmarin_add_ofx_bundle(<name> SOURCES ... [DEPENDS ...] [RESOURCES ...]
#                         [RESOURCE_FOLDERS ...] [INSTALL_COMPONENT <component>])
#
# Builds an OFX plug-in bundle in the standard Linux layout:
#   build/bundles/<name>.ofx.bundle/Contents/Linux-x86-64/<name>.ofx
#   build/bundles/<name>.ofx.bundle/Contents/Resources/<each resource>
# The binary exports only the OFX entry points (a linker version script hides
# everything else, so a plug-in's libraries never clash with a host's), links
# with --no-undefined, and always pulls the entry points out of the support
# layer's static library. Exit handlers registered with atexit inside the
# bundle are tied to it and run when it is unloaded. RESOURCES are files, also
# files made by other rules of the same directory; they are copied again
# whenever they change. RESOURCE_FOLDERS are folders made by a rule that also
# touches <folder>.stamp and is built by the target named in the folder's
# VELMARIN_RESOURCE_FOLDER_TARGET_<folder name> variable; each is copied whole
# into Contents/Resources/<folder name>. Every bundle carries the tool presets
# folder (tools/tool-presets). With INSTALL_COMPONENT the whole bundle (binary and
# resources) is installed, as that install component, into
# VELMARIN_OFX_INSTALL_DIR/<name>.ofx.bundle; bundles without one (test
# bundles) are never installed.

set(VELMARIN_OFX_BUNDLE_ROOT "${CMAKE_BINARY_DIR}/bundles")
# The folder every Linux OFX host searches after OFX_PLUGIN_PATH. An absolute
# path, so `cmake --install --prefix` leaves it alone: set this variable to
# install elsewhere (or stage the install with DESTDIR).
set(VELMARIN_OFX_INSTALL_DIR "/usr/OFX/Plugins" CACHE PATH "Folder the shipped OFX bundles are installed into")
# Written by tools/tool-presets; the folder name is the one the preset
# repositories read (Contents/Resources/profiles).
set(VELMARIN_TOOL_PRESETS_DIR "${CMAKE_BINARY_DIR}/generated/profiles")
set(VELMARIN_TOOL_PRESETS_STAMP "${VELMARIN_TOOL_PRESETS_DIR}.stamp")
set(VELMARIN_RESOURCE_FOLDER_TARGET_profiles velmarin_tool_presets)
set(VELMARIN_OFX_EXPORT_MAP "${CMAKE_BINARY_DIR}/cmake/ofx_exports.map")
file(WRITE "${VELMARIN_OFX_EXPORT_MAP}"
  "{\n  global:\n    OfxGetNumberOfPlugins;\n    OfxGetPlugin;\n    OfxSetHost;\n  local:\n    *;\n};\n")

function(velmarin_add_ofx_bundle name)
  cmake_parse_arguments(ARG "" "INSTALL_COMPONENT" "SOURCES;DEPENDS;RESOURCES;RESOURCE_FOLDERS" ${ARGN})
  list(APPEND ARG_RESOURCE_FOLDERS "${VELMARIN_TOOL_PRESETS_DIR}")
  set(bundle_dir "${VELMARIN_OFX_BUNDLE_ROOT}/${name}.ofx.bundle")

  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".ofx"
    OUTPUT_NAME "${name}"
    LIBRARY_OUTPUT_DIRECTORY "${bundle_dir}/Contents/Linux-x86-64"
    LINK_DEPENDS "${VELMARIN_OFX_EXPORT_MAP}")
  target_compile_options(${name} PRIVATE ${VELMARIN_HOST_OPTIONS})
  target_link_libraries(${name} PRIVATE velmarin_ofxsupport ${ARG_DEPENDS})
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${VELMARIN_OFX_EXPORT_MAP}"
    "LINKER:--no-undefined"
    "LINKER:-u,OfxGetNumberOfPlugins"
    "LINKER:-u,OfxGetPlugin"
    # Exit handlers the bundle registers run when it is unloaded, whichever
    # library before libc exports atexit (see bundle_exit.cpp).
    "LINKER:--wrap=atexit"
    "LINKER:-u,__wrap_atexit")

  if(ARG_RESOURCES)
    set(copied "")
    foreach(resource IN LISTS ARG_RESOURCES)
      get_filename_component(source "${resource}" ABSOLUTE)
      get_filename_component(file_name "${resource}" NAME)
      set(target_file "${bundle_dir}/Contents/Resources/${file_name}")
      add_custom_command(
        OUTPUT "${target_file}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle_dir}/Contents/Resources"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${target_file}"
        DEPENDS "${source}"
        COMMENT "Copying ${file_name} into ${name}.ofx.bundle"
        VERBATIM)
      list(APPEND copied "${target_file}")
    endforeach()
    add_custom_target(${name}_resources DEPENDS ${copied})
    add_dependencies(${name} ${name}_resources)
  endif()

  set(copied_folders "")
  foreach(folder IN LISTS ARG_RESOURCE_FOLDERS)
    get_filename_component(folder_name "${folder}" NAME)
    set(target_folder "${bundle_dir}/Contents/Resources/${folder_name}")
    # Outside the bundle, so the bundle holds only what it ships.
    set(copied_stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}_${folder_name}.stamp")
    add_custom_command(
      OUTPUT "${copied_stamp}"
      COMMAND ${CMAKE_COMMAND} -E rm -rf "${target_folder}"
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${folder}" "${target_folder}"
      COMMAND ${CMAKE_COMMAND} -E touch "${copied_stamp}"
      DEPENDS "${folder}.stamp"
      COMMENT "Copying ${folder_name} into ${name}.ofx.bundle"
      VERBATIM)
    add_custom_target(${name}_${folder_name} DEPENDS "${copied_stamp}")
    add_dependencies(${name}_${folder_name} ${VELMARIN_RESOURCE_FOLDER_TARGET_${folder_name}})
    add_dependencies(${name} ${name}_${folder_name})
    list(APPEND copied_folders "${target_folder}")
  endforeach()

  if(ARG_INSTALL_COMPONENT)
    set(installed_bundle "${VELMARIN_OFX_INSTALL_DIR}/${name}.ofx.bundle")
    install(TARGETS ${name}
      LIBRARY DESTINATION "${installed_bundle}/Contents/Linux-x86-64"
      COMPONENT ${ARG_INSTALL_COMPONENT})
    if(ARG_RESOURCES)
      install(FILES ${copied}
        DESTINATION "${installed_bundle}/Contents/Resources"
        COMPONENT ${ARG_INSTALL_COMPONENT})
    endif()
    foreach(folder IN LISTS copied_folders)
      install(DIRECTORY "${folder}"
        DESTINATION "${installed_bundle}/Contents/Resources"
        COMPONENT ${ARG_INSTALL_COMPONENT})
    endforeach()
  endif()

  set_property(TARGET ${name} PROPERTY VELMARIN_OFX_BUNDLE_DIR "${bundle_dir}")
endfunction()
