target_sources(kelgif_core PRIVATE)
