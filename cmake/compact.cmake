# The game's own code built small in the release build: the game waits on its
# terminal nearly all of its time, and beyond the system libraries its memory
# is mostly its own code pages, all those near any code it runs.
#   vardelune_compact      optimised for size: the game's rules, dialogs, scores and settings
#   vardelune_compact_hot  optimised for speed without the growth of -O3: the terminal and
#                          sound backends, on the path of every step and tone
# Both drop the functions nothing calls. The merge tool, whose time goes into
# its code, and the score-file code it shares with the game keep the default.
add_library(vardelune_compact INTERFACE)
add_library(vardelune_compact_hot INTERFACE)
target_compile_options(vardelune_compact INTERFACE "$<$<CONFIG:Release>:-Os;-ffunction-sections;-fdata-sections>")
target_compile_options(vardelune_compact_hot INTERFACE "$<$<CONFIG:Release>:-O2;-ffunction-sections;-fdata-sections>")
if(NOT WIN32)
  target_link_options(vardelune_compact INTERFACE "$<$<CONFIG:Release>:LINKER:--gc-sections>")
endif()
