# The subsystems are libraries stacked in layers: each sees the headers of its
# own folder of src/ and of the libraries it links, and no others, so an
# include that climbs a layer fails to build.
#
#   vardelune_layer(<target> <path>...)
#
# gives <target> a view of src/ holding only the folders or headers named
# (paths below src/, such as "console" or "scores/score_file.h"), passed on
# to whatever links it.
function(vardelune_layer target)
  set(view "${PROJECT_BINARY_DIR}/layers/${target}")
  foreach(path ${ARGN})
    if(NOT EXISTS "${view}/${path}")
      get_filename_component(parent "${view}/${path}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${path}" "${view}/${path}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${view}")
endfunction()

# vardelune_layer_check(<layer> <header> CLIMBS|ALLOWED)
#
# A test that compiles one line including <header> the way a source of
# <layer> is compiled (its view and what it links): it must fail to find a
# header of a higher layer (CLIMBS), and must build with one it may use.
function(vardelune_layer_check layer header verdict)
  string(MAKE_C_IDENTIFIER "${layer}_includes_${header}" name)
  set(source "${PROJECT_BINARY_DIR}/layer_checks/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL "${source}")
  get_target_property(links ${layer} LINK_LIBRARIES)
  target_link_libraries(${name} PRIVATE ${layer} ${links})
  add_test(NAME Layers.${name} COMMAND ${CMAKE_COMMAND} --build "${PROJECT_BINARY_DIR}" --target ${name})
  set_tests_properties(Layers.${name} PROPERTIES RUN_SERIAL TRUE LABELS backend)
  if(verdict STREQUAL "CLIMBS")
    set_tests_properties(Layers.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${header}: No such file")
  endif()
endfunction()
