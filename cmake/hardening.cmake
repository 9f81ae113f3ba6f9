# vardelune_hardening: the release build's programs hardened as Debian builds
# its packages (fortified libc calls, stack protector, position-independent
# executables, full RELRO) and stripped. Calls into shared libraries go
# straight through the GOT that full RELRO binds at start-up, without the PLT's
# stubs: a wake of the game touches a code page fewer. Other build types are
# left as they are.
add_library(vardelune_hardening INTERFACE)
set(release $<CONFIG:Release>)
if(WIN32)
  target_link_options(vardelune_hardening INTERFACE $<${release}:-s>)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

target_compile_options(vardelune_hardening INTERFACE
  "$<${release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fstack-clash-protection;-fno-plt>")
target_link_options(vardelune_hardening INTERFACE
  "$<${release}:LINKER:-z,relro;LINKER:-z,now;-s>")
