# Where an installed program or library finds the build's libraries, in the build tree and once installed.
#
# Left to CMake, the build tree's copy of an installed target carries its RUNPATH padded with empty entries:
# room for the installed RUNPATH, which the install writes over it in place, and one more entry. The loader
# reads an empty entry as the working folder, so a library left in the folder a program is started from would
# be loaded in place of the system's. Such a target gets its RUNPATH here instead, with only $ORIGIN-based
# entries: in the build tree $ORIGIN (the bin folder, where every library of the build sits), repeated until
# it is as long as the installed RUNPATH, which kchat_install_runpath writes over it at the install. A target
# whose installed RUNPATH is empty gets none in the build tree either.
#
#   kchat_runpath(<target> <installed RUNPATH>)
function(kchat_runpath target installed)
  set(_build "")
  if(NOT installed STREQUAL "")
    set(_build "$ORIGIN")
    string(LENGTH "${installed}" _need)
    string(LENGTH "${_build}" _have)
    while(_have LESS _need)
      string(APPEND _build ":$ORIGIN")
      string(LENGTH "${_build}" _have)
    endwhile()
    # Quoted for the shell; CMake escapes the $ for the build tool.
    set_property(TARGET ${target} APPEND_STRING PROPERTY LINK_FLAGS " -Wl,-rpath,'${_build}'")
  endif()
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON KCHAT_BUILD_RUNPATH "${_build}"
                                              KCHAT_INSTALLED_RUNPATH "${installed}")
endfunction()

# Writes the installed RUNPATH of a target given one by kchat_runpath over its build tree's, once it is
# installed to <destination> (relative to the prefix) as part of <component>.
#
#   kchat_install_runpath(<target> <destination> <component>)
function(kchat_install_runpath target destination component)
  get_target_property(_build ${target} KCHAT_BUILD_RUNPATH)
  get_target_property(_installed ${target} KCHAT_INSTALLED_RUNPATH)
  if(_installed STREQUAL "")
    return()
  endif()
  install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                     OLD_RPATH \"${_build}\" NEW_RPATH \"${_installed}\")" COMPONENT ${component})
endfunction()
