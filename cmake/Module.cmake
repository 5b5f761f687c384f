# The module kelGif.fll, one target per folder, stacked in layers:
#
#   kelgif_plugin                       plugin/: the exports, the instance, its operations
#   kelgif_gifread   kelgif_gifwrite    gifread/, gifwrite/: the two codecs
#   kelgif_records   kelgif_status      plugin/PlugRecords.h, plugin/CodecStatus.{h,cpp}
#   kelgif_platform                     platform/: host heap and memory services
#
# A target sees only its own headers and those of the targets it links, so an
# include against the layers fails to compile. Headers are always named from
# the module's root ("gifread/GifReader.h"): each target gets an include
# folder in the build tree that holds a forwarding header for every header it
# offers, and nothing else.
#
# The module's code is C++ without exceptions, RTTI or the C++ runtime: it
# links with the C driver and needs only the platform library and the C
# library. kelgif_core holds the same objects for unit tests and fuzzers.

add_library(kelgif_module_options INTERFACE)
target_compile_options(kelgif_module_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fvisibility=hidden -fvisibility-inlines-hidden)

# kelgif_offer_headers(TARGET SCOPE headers...): headers given relative to the
# module's root become includable, under that same name, by TARGET (unless
# SCOPE is INTERFACE) and by whatever links it.
function(kelgif_offer_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(header IN LISTS ARGN)
    file(CONFIGURE OUTPUT ${root}/${header} CONTENT "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# kelgif_layer(TARGET FOLDER SOURCES files... [ON targets...]): an object
# library of FOLDER's sources offering FOLDER's headers, on the given targets.
function(kelgif_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "SOURCES;ON")
  list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${folder}/)
  add_library(${target} OBJECT ${ARG_SOURCES})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  kelgif_offer_headers(${target} PUBLIC ${headers})
  target_link_libraries(${target} PUBLIC ${ARG_ON} PRIVATE kelgif_module_options)
endfunction()

kelgif_layer(kelgif_platform platform SOURCES HostBlock.cpp)

# The two pieces of plugin/ that the codecs share with it: the host records
# (the public C header) and the module-wide status of the last codec failure.
add_library(kelgif_records INTERFACE)
kelgif_offer_headers(kelgif_records INTERFACE plugin/PlugRecords.h)
add_library(kelgif_status OBJECT ${PROJECT_SOURCE_DIR}/plugin/CodecStatus.cpp)
kelgif_offer_headers(kelgif_status PUBLIC plugin/CodecStatus.h)
target_link_libraries(kelgif_status PRIVATE kelgif_module_options)

kelgif_layer(kelgif_gifread gifread SOURCES LzwDecoder.cpp GifReader.cpp
  ON kelgif_platform kelgif_records kelgif_status)
kelgif_layer(kelgif_gifwrite gifwrite SOURCES LzwEncoder.cpp GifWriter.cpp
  ON kelgif_platform kelgif_records kelgif_status)
# The library entry point and the version resource of a Windows DLL; the
# version note of an ELF shared object.
if(WIN32)
  set(plugin_system_sources DllMain.cpp)
else()
  set(plugin_system_sources VersionNote.cpp)
endif()
kelgif_layer(kelgif_plugin plugin
  SOURCES PlugInfo.cpp PlugStruct.cpp PlugInstance.cpp PlugRead.cpp PlugWrite.cpp FrameRecord.cpp SizeFirstCopy.cpp
          ${plugin_system_sources}
  ON kelgif_gifread kelgif_gifwrite)

# The version lives in the project() call alone. plugin/ModuleVersion.h holds
# its four numbers and its text as plain definitions, which C, C++ and a
# resource script can all include.
configure_file(${PROJECT_SOURCE_DIR}/plugin/ModuleVersion.h.in
  ${PROJECT_BINARY_DIR}/layers/kelgif_plugin/plugin/ModuleVersion.h @ONLY)

set(kelgif_layers kelgif_platform kelgif_status kelgif_gifread kelgif_gifwrite kelgif_plugin)
list(TRANSFORM kelgif_layers REPLACE "(.+)" "$<TARGET_OBJECTS:\\1>" OUTPUT_VARIABLE kelgif_objects)

add_library(kelGif SHARED)
target_link_libraries(kelGif PRIVATE ${kelgif_layers})
set_target_properties(kelGif PROPERTIES PREFIX "" SUFFIX ".fll" LINKER_LANGUAGE C)
# The objects are C++, so CMake would hand this C link the C++ compiler's own
# libraries (libstdc++, and libm on Linux). Debian's GCC links with
# --as-needed and drops them again, but clang and a --no-as-needed in LDFLAGS
# keep them as NEEDED entries, and on Windows libstdc++'s import library
# stands ready. Without them a reference into the C++ runtime fails the link
# instead of making the module need that runtime. CMake reads this setting
# for the whole top-level folder and every folder added after it; of their
# targets only the module links C++ objects with the C driver (a C program
# that links a C++ library must set LINKER_LANGUAGE CXX).
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsModule.cmake)
else()
  target_link_libraries(kelGif PRIVATE kelPltfm)
  # Every library on the link line becomes a NEEDED entry, whatever the
  # toolchain's --as-needed default, so that one added there by mistake shows
  # in the module file's checks with GCC too.
  target_link_options(kelGif PRIVATE
    -Wl,--no-as-needed
    -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map)
  set_target_properties(kelGif PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
endif()

# The forwarding headers keep the layers apart only while every include names
# its file from the root: refuse one that climbs with "../".
file(GLOB_RECURSE kelgif_module_files CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*.[ch]* ${PROJECT_SOURCE_DIR}/plugin/*.[ch]*
  ${PROJECT_SOURCE_DIR}/gifread/*.[ch]* ${PROJECT_SOURCE_DIR}/gifwrite/*.[ch]*)
set(kelgif_include_stamp ${PROJECT_BINARY_DIR}/layers/includes-checked)
add_custom_command(OUTPUT ${kelgif_include_stamp}
  COMMAND ${CMAKE_COMMAND} -DSTAMP=${kelgif_include_stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
          ${kelgif_module_files}
  DEPENDS ${kelgif_module_files} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
  COMMENT "Checking the module's include lines" VERBATIM)
add_custom_target(kelgif_include_check DEPENDS ${kelgif_include_stamp})
add_dependencies(kelGif kelgif_include_check)

# The module's objects as a library that tests and fuzzers link, with every
# layer's headers.
add_library(kelgif_core STATIC ${kelgif_objects})
target_link_libraries(kelgif_core INTERFACE ${kelgif_layers} kelPltfm)
