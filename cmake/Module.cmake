# The module kelGif.fll. Its code is C++ without exceptions, RTTI or the C++
# runtime: it links with the C driver and needs only the platform library and
# the C library. kelgif_core holds the same objects for unit tests.
add_library(kelgif_core OBJECT)
foreach(folder platform plugin gifread gifwrite)
  include(${PROJECT_SOURCE_DIR}/${folder}/Sources.cmake)
endforeach()
target_include_directories(kelgif_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(kelgif_core PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fvisibility=hidden -fvisibility-inlines-hidden)

add_library(kelGif SHARED $<TARGET_OBJECTS:kelgif_core>)
set_target_properties(kelGif PROPERTIES PREFIX "" SUFFIX ".fll" LINKER_LANGUAGE C)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsModule.cmake)
  return()
endif()
target_link_libraries(kelGif PRIVATE kelPltfm)
target_link_options(kelGif PRIVATE
  -Wl,--no-undefined
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map)
set_target_properties(kelGif PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN"
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
