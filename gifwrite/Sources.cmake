target_sources(kelgif_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LzwEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GifWriter.cpp)
