# vardelune_compact: the game's own code built for size in the release build.
# The game waits on its terminal nearly all of its time, and beyond the
# system libraries its memory is mostly its own code pages. The merge tool,
# whose time goes into its code, and the score-file code it shares with the
# game keep the default.
add_library(vardelune_compact INTERFACE)
target_compile_options(vardelune_compact INTERFACE
  "$<$<CONFIG:Release>:-Os;-ffunction-sections;-fdata-sections>")
if(NOT WIN32)
  target_link_options(vardelune_compact INTERFACE "$<$<CONFIG:Release>:LINKER:--gc-sections>")
endif()
