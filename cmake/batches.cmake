# Compiling sources in batches of a few shares the parsing and code of the headers they all use. The batch
# files are written here rather than by CMake's UNITY_BUILD, whose batches include each file by its absolute
# path: that path differs in every clone, so a clone in another folder missed ccache on every batch. Here a
# batch names its files relative to the source tree (found through the target's include path), so it is the
# same text in every clone.

# kchat_add_batches(<target> <batch size> <sources...>): adds the sources to the target, in batches except
# those listed in KCHAT_BATCH_SKIP_FILES (absolute paths), which compile alone.
function(kchat_add_batches target size)
  set(_sources "")
  set(_batch "")
  set(_count 0)
  set(_index 0)
  foreach(_src IN LISTS ARGN)
    if(_src IN_LIST KCHAT_BATCH_SKIP_FILES)
      list(APPEND _sources ${_src})
      continue()
    endif()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
    string(APPEND _batch "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    if(_count EQUAL size)
      _kchat_write_batch(${target} ${_index} "${_batch}")
      list(APPEND _sources ${_batch_file})
      math(EXPR _index "${_index} + 1")
      set(_batch "")
      set(_count 0)
    endif()
  endforeach()
  if(_count GREATER 0)
    _kchat_write_batch(${target} ${_index} "${_batch}")
    list(APPEND _sources ${_batch_file})
  endif()
  target_sources(${target} PRIVATE ${_sources})
endfunction()

# Rewrites a batch only when its text changed, so a re-configure does not rebuild it.
macro(_kchat_write_batch target index text)
  set(_batch_file ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${index}.cpp)
  set(_old "")
  if(EXISTS ${_batch_file})
    file(READ ${_batch_file} _old)
  endif()
  if(NOT _old STREQUAL "${text}")
    file(WRITE ${_batch_file} "${text}")
  endif()
endmacro()
