# The GoogleTest cases of one test program, registered with ctest under labels
# that say what a case needs:
#   unit     the game and plain code on the in-memory twins: milliseconds, nothing outside the process
#   backend  the Linux backends on the real system: files, terminal rendering, sound, GUIDs
#   net      the FTP server that the tests start on the loopback
#   e2e      the built programs run as child processes, most in pseudo-terminals
#   timing   the result depends on real elapsed time (left out under the sanitizers)
#
#   labelled_tests(<target> LABELS <labels> [TIMEOUT <seconds>] [NO_PRETTY_VALUES]
#                  [PROPERTIES <name> <value>...])
#
# The labels are where the test is: the program's cases share <labels> (one
# label or several joined by commas, "e2e,net"), so a case that needs other
# ones goes into a program of its kind; and a case whose suite name ends in
# "Timing" (HostileServerTiming.SlowServers...) gets `timing` as well.
# NO_PRETTY_VALUES keeps GoogleTest's own names for parameterised cases that
# name themselves, without the parameter's value after them. PROPERTIES go to
# every case.
function(labelled_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_PRETTY_VALUES" "LABELS;TIMEOUT" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "labelled_tests(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}; a case takes "
      "its labels from its program and from its suite's name")
  endif()
  _labelled_test_group(${target} 0 "-*Timing.*" "${arg_LABELS}")
  _labelled_test_group(${target} 1 "*Timing.*" "${arg_LABELS},timing")
endfunction()

# One gtest_discover_tests call for the cases of `filter`; the labels are set
# by a script that ctest runs after the cases are listed, because the
# discovery would split a list of labels into separate properties.
macro(_labelled_test_group target index filter labels)
  set(_list_var "${target}_cases_${index}")
  set(_discovery_args TEST_LIST ${_list_var} TEST_FILTER "${filter}")
  set(_properties ${arg_PROPERTIES})
  if(arg_TIMEOUT)
    list(APPEND _properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(_properties)
    list(APPEND _discovery_args PROPERTIES ${_properties})
  endif()
  if(arg_NO_PRETTY_VALUES)
    list(APPEND _discovery_args NO_PRETTY_VALUES)
  endif()
  gtest_discover_tests(${target} ${_discovery_args})
  string(REPLACE "," ";" _label_list "${labels}")
  set(_label_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels_${index}.cmake")
  file(WRITE "${_label_script}"
    "if(${_list_var})\n  set_tests_properties(\${${_list_var}} PROPERTIES LABELS \"${_label_list}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_label_script}")
endmacro()
