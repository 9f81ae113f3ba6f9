# vardelune_warnings: the warnings every target of the project is built with,
# made errors with VARDELUNE_WERROR.
add_library(vardelune_warnings INTERFACE)
target_compile_options(vardelune_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<BOOL:${VARDELUNE_WERROR}>:-Werror>)
