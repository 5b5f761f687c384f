target_sources(kelgif_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CodecStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlugInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlugStruct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlugRead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlugWrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SizeFirstCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionNote.cpp)
