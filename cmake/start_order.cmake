# Writes the symbol order the module is linked in: the code its load and start run, first and together.
# Loading the module runs every static initialiser, its start (InitModule) builds the application object
# and each of its managers, and after-init starts each manager, so most of the code the start touches is
# those initialisers, the module's own constructors and its managers' Init members. Scattered over the
# whole text, each lands in a page window of its own, and the first touch of each window is a page fault;
# placed together they share a few windows.
# Made from the module's objects at every link, so it names what the build has now, never a stale list.
# Ahead of those names come the ones a traced start ran (TRACED, cmake/start_functions/module.txt, written by
# scripts/start-code-order.sh): the helpers, templates and thunks the start reaches that no pattern here
# can tell apart. A traced name the build no longer has is skipped by the linker.
#
#   cmake -DNM=<nm> -DOBJECTS=<file listing the objects, one a line> [-DTRACED=<file>] -DOUTPUT=<file>
#         -P start_order.cmake

cmake_policy(SET CMP0007 NEW)
file(STRINGS "${OBJECTS}" _objects)
list(REMOVE_ITEM _objects "")
# One nm over every object, its lines cut down by grep to the code the start runs: the static initialisers,
# InitModule, and the constructors (C1/C2) and the Init, Setup and OnAfterInit members of the module's own
# classes (after-init starts each manager through its Init). The standard library's templates (_ZNS...)
# stay where they are: most of them never run at the start. Parts the compiler judged unlikely (".cold") stay
# out of the way too.
execute_process(
  COMMAND "${NM}" --defined-only ${_objects}
  COMMAND grep -E "^[0-9a-f]+ [tTW] (_GLOBAL__sub_I_[^ ]*|InitModule|_ZN[^S][^ ]*[0-9A-Za-z_](C[12]|4Init|5Setup|11OnAfterInit)E[^ ]*)$"
  COMMAND grep -v -F ".cold"
  OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "start_order: cannot list the code of ${OBJECTS} (${_rc})")
endif()
string(REGEX REPLACE "[0-9a-f]+ [tTW] " "" _symbols "${_symbols}")
string(REPLACE "\n" ";" _names "${_symbols}")
list(REMOVE_ITEM _names "")
set(_initialisers "")
set(_members "")
foreach(_name IN LISTS _names)
  if(_name MATCHES "^_GLOBAL__sub_I_" OR _name STREQUAL "InitModule")
    list(APPEND _initialisers "${_name}")
  else()
    list(APPEND _members "${_name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _members)
list(SORT _members)
set(_traced "")
if(DEFINED TRACED AND EXISTS "${TRACED}")
  # One name a line; lines starting with # are comments.
  file(STRINGS "${TRACED}" _traced REGEX "^[^#]")
endif()
set(_all ${_traced} ${_initialisers} ${_members})
list(REMOVE_DUPLICATES _all)
string(REPLACE ";" "\n" _text "${_all}")
file(WRITE "${OUTPUT}" "${_text}\n")
