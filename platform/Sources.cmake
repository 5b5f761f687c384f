target_sources(kelgif_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HostBlock.cpp)
