# kelGif.fll as a 32-bit Windows DLL. It exports the two entry points named in
# plugin/kelGif.def, imports the six platform functions by name from
# kelPltfm.dll through an import library made from platform/kelPltfm.def
# (so it is bound to no particular implementation of that library). It links
# no C run-time start-up code, no C++ runtime and no thread library: its entry
# point is DllMain itself, the compiler's helpers come from the static
# libgcc, and the system's msvcrt.dll serves the memset that the compiler may
# call for a fill loop, and the asserts of a build that keeps them. plugin/Version.rc gives it its version resource.
enable_language(RC)

set(platform_def ${PROJECT_SOURCE_DIR}/platform/kelPltfm.def)
set(platform_imports ${PROJECT_BINARY_DIR}/imports/libkelPltfm.dll.a)
add_custom_command(OUTPUT ${platform_imports}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${platform_def} --dllname kelPltfm.dll --output-lib ${platform_imports}
  DEPENDS ${platform_def}
  COMMENT "Import library of kelPltfm.dll from its definition"
  VERBATIM)
add_custom_target(kelgif_platform_imports DEPENDS ${platform_imports})

target_sources(kelGif PRIVATE
  ${PROJECT_SOURCE_DIR}/plugin/kelGif.def
  ${PROJECT_SOURCE_DIR}/plugin/Version.rc)
target_include_directories(kelGif PRIVATE ${PROJECT_BINARY_DIR}/layers/kelgif_plugin)
target_link_libraries(kelGif PRIVATE ${platform_imports} msvcrt gcc)
add_dependencies(kelGif kelgif_platform_imports)
target_link_options(kelGif PRIVATE
  -nostdlib
  -Wl,--entry,_DllMain@12
  # Without the run-time start-up code nothing could patch such a reference.
  -Wl,--disable-runtime-pseudo-reloc)
set_target_properties(kelGif PROPERTIES LINK_DEPENDS ${platform_imports})

add_custom_command(TARGET kelGif PRE_LINK
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -P ${CMAKE_CURRENT_LIST_DIR}/CheckNoInitialisers.cmake
          ${kelgif_objects}
  VERBATIM)
