# The module's start-up code placed together (cmake/start_order.cmake says why). Optimised builds only: a
# Debug or sanitizer build is not measured for its start, and keeps its objects and its linker as they were.
# It needs lld, whose --symbol-ordering-file places each function the order names (mold has no such option),
# and each function in a section of its own.
option(KCHAT_ORDER_MODULE_START "Link the module with its start-up code placed together (optimised builds, lld)" ON)
set(KCHAT_MODULE_START_ORDER OFF)
if(KCHAT_ORDER_MODULE_START AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  check_linker_flag(CXX -fuse-ld=lld KCHAT_HAS_LD_LLD)
  if(KCHAT_HAS_LD_LLD)
    set(KCHAT_MODULE_START_ORDER ON)
    message(STATUS "Module start-up order: lld")
  endif()
endif()

# Compile options for an object library of the module's code.
function(kchat_module_objects_for_order target)
  if(KCHAT_MODULE_START_ORDER)
    target_compile_options(${target} PRIVATE -ffunction-sections)
  endif()
endfunction()

# Links the target with lld in the order the file names. The last -fuse-ld given wins over the build's default
# linker; lld skips the file's comment lines, and names the build no longer has.
function(_kchat_link_in_order target order)
  target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--symbol-ordering-file=${order}
                      LINKER:--no-warn-symbol-ordering)
endfunction()

# kchat_order_module_start(<shared library> <objects of other targets, generator expressions allowed>): links
# the library with lld in the order made from its objects, its own included, just before each link.
function(kchat_order_module_start target objects)
  if(NOT KCHAT_MODULE_START_ORDER)
    return()
  endif()
  kchat_module_objects_for_order(${target})
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_objects.txt)
  set(_order ${CMAKE_CURRENT_BINARY_DIR}/${target}_start_order.txt)
  file(GENERATE OUTPUT ${_list} CONTENT "$<JOIN:${objects};$<TARGET_OBJECTS:${target}>,\n>\n")
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJECTS=${_list}
            -DTRACED=${CMAKE_SOURCE_DIR}/cmake/start_functions/module.txt -DOUTPUT=${_order} -P
            ${CMAKE_SOURCE_DIR}/cmake/start_order.cmake
    COMMENT "Ordering ${target}'s start-up code"
    VERBATIM)
  # A change to the rule relinks too.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/start_order.cmake
                                                            ${CMAKE_SOURCE_DIR}/cmake/start_functions/module.txt)
  _kchat_link_in_order(${target} ${_order})
endfunction()

# kchat_order_start_code(<target> <list> [<object libraries>...]): links the library or program with lld, with the
# functions of cmake/start_functions/<list>.txt (the code the host's start runs after the program is loaded,
# written by scripts/start-code-order.sh) placed together. Its own objects and those of the object or static
# libraries named are compiled with each function in a section of its own. The code the program's load runs
# (what `kchat-host --version` runs too) keeps its place.
function(kchat_order_start_code target list)
  if(NOT KCHAT_MODULE_START_ORDER)
    return()
  endif()
  foreach(_t IN ITEMS ${target} ${ARGN})
    kchat_module_objects_for_order(${_t})
  endforeach()
  set(_order ${CMAKE_SOURCE_DIR}/cmake/start_functions/${list}.txt)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_order})
  _kchat_link_in_order(${target} ${_order})
endfunction()
