# cmake --install: the module with the platform library beside it (the module
# finds it through $ORIGIN), the public C headers, kelhost, the example hosts,
# and what a host project needs to build against the interface without this
# source tree: a CMake package (find_package(kelGif)) and a pkg-config file
# (kelgif). Both are relocatable: they find the prefix from their own place.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A Windows DLL is a run-time file; it too lies in lib/, beside the platform
# library, where the package files say the module is.
install(TARGETS kelGif kelPltfm LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The platform library's interface too, for a host that brings its own.
install(FILES ${PROJECT_SOURCE_DIR}/plugin/PlugRecords.h ${PROJECT_SOURCE_DIR}/platform/KelPlatform.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelGif)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/kelPltfm.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET recode)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/describe.c ${PROJECT_SOURCE_DIR}/examples/recode.c
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
if(TARGET kelhost)
  install(TARGETS kelhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/host/kelhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(kelgif_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kelGif)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kelGifConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kelGifConfig.cmake
  INSTALL_DESTINATION ${kelgif_config_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelGifConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelGifConfig.cmake ${PROJECT_BINARY_DIR}/kelGifConfigVersion.cmake
  DESTINATION ${kelgif_config_dir})

set(kelgif_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The folders relative to the prefix, also where GNUInstallDirs was given one
# as a full path (-DCMAKE_INSTALL_LIBDIR=/usr/lib/x86_64-linux-gnu).
file(RELATIVE_PATH kelgif_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" kelgif_pc_to_prefix "${kelgif_pc_to_prefix}")
file(RELATIVE_PATH kelgif_pc_includedir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
file(RELATIVE_PATH kelgif_pc_libdir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
# The dynamic loader's library where the system has one apart (not on Windows).
set(kelgif_pc_libs "")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND kelgif_pc_libs "-l${library}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelgif.pc.in ${PROJECT_BINARY_DIR}/kelgif.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelgif.pc DESTINATION ${kelgif_pc_dir})
