target_sources(kelgif_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LzwDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GifReader.cpp)
