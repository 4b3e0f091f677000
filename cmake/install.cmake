# Installation in three parts, each its own Debian package:
#   runtime (libhux0): libhux.so.0 and the module, which the host loads from <libdir>/kchat;
#   dev (kchat-dev): the host-side headers, libhux.so, the CMake package and the pkg-config file;
#   host (kchat-host): the host program, the stand-in meeting program beside it (the module starts meeting
#   programs from the host's own folder), the local call server, their manual pages, the examples and the
#   user's documents.
# The runtime package is named after libhux's SONAME, as Debian's library packaging asks. The module stays
# unversioned, a plug-in in the private folder <libdir>/kchat: nothing links against it (the host dlopens it by
# its full path and looks up its two entry points), so no loader or dpkg-shlibdeps ever reads a SONAME of it, and
# the host and the module are kept at one version by the packages' exact dependency instead. A SONAME would only
# put a public-library entry for it in the shlibs file and a development link beside it.
include(CMakePackageConfigHelpers)

set(KCHAT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kChatApp)
set(KCHAT_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/kchat)

install(TARGETS hux hux_api EXPORT kChatAppTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
if(TARGET kChatApp)
  install(TARGETS kChatApp LIBRARY DESTINATION ${KCHAT_MODULE_DIR} COMPONENT runtime)
endif()
install(TARGETS kchat-host fake_confapp kchat-call-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
if(TARGET kChatApp)
  kchat_install_runpath(kChatApp ${KCHAT_MODULE_DIR} runtime)
endif()
foreach(_program kchat-host fake_confapp kchat-call-server)
  kchat_install_runpath(${_program} ${CMAKE_INSTALL_BINDIR} host)
endforeach()
# Debian's packages carry no .comment section (the compiler's and linker's names; dh_strip takes it out):
# nor do these binaries once installed.
function(kchat_drop_comment _comp)
  set(_files)
  foreach(_f IN LISTS ARGN)
    list(APPEND _files "\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_f}\"")
  endforeach()
  list(JOIN _files " " _files)
  install(CODE "foreach(_f ${_files})
                  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${_f}\")
                endforeach()" COMPONENT ${_comp})
endfunction()
if(CMAKE_OBJCOPY)
  kchat_drop_comment(runtime ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:hux>)
  if(TARGET kChatApp)
    kchat_drop_comment(runtime ${KCHAT_MODULE_DIR}/$<TARGET_FILE_NAME:kChatApp>)
  endif()
  kchat_drop_comment(host ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kchat-host>
                     ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:fake_confapp>
                     ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kchat-call-server>)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kchat
        COMPONENT dev FILES_MATCHING PATTERN "*.h")
# The examples the documents run: each script finds the installed host from its own folder.
set(KCHAT_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/kchat/examples)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/scripts/demo.sh ${CMAKE_SOURCE_DIR}/scripts/chat-server.sh
        ${CMAKE_SOURCE_DIR}/scripts/two-hosts.sh DESTINATION ${KCHAT_EXAMPLES_DIR} COMPONENT host)
install(FILES ${CMAKE_SOURCE_DIR}/tools/scripts/signin.json ${CMAKE_SOURCE_DIR}/tools/scripts/chat.json
        ${CMAKE_SOURCE_DIR}/tools/scripts/partner.json DESTINATION ${KCHAT_EXAMPLES_DIR} COMPONENT host)

install(EXPORT kChatAppTargets NAMESPACE kChatApp:: DESTINATION ${KCHAT_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kChatAppConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/kChatAppConfig.cmake INSTALL_DESTINATION ${KCHAT_CMAKE_DIR}
                              PATH_VARS KCHAT_MODULE_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kChatAppConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kChatAppConfig.cmake ${CMAKE_BINARY_DIR}/kChatAppConfigVersion.cmake
        DESTINATION ${KCHAT_CMAKE_DIR} COMPONENT dev)

# Relocatable: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH KCHAT_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/kchat.pc.in ${CMAKE_BINARY_DIR}/kchat.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kchat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Manual pages, and in every package the copyright file and the changelog, compressed as Debian wants
# them (gzip -9n: no name or time stamp, so a rebuild gives the same bytes).
set(_pkg_doc ${CMAKE_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${_pkg_doc})
function(kchat_gzip_configured _in _out)
  configure_file(${_in} ${_pkg_doc}/${_out} @ONLY)
  execute_process(COMMAND gzip -9nf ${_pkg_doc}/${_out} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip ${_out} failed")
  endif()
endfunction()
kchat_gzip_configured(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in changelog)
# The manual page names the paths the packages install to (their prefix is /usr).
set(KCHAT_PACKAGE_LIBDIR /usr/${CMAKE_INSTALL_LIBDIR})
set(KCHAT_PACKAGE_DATADIR /usr/${CMAKE_INSTALL_DATADIR})
kchat_gzip_configured(${CMAKE_SOURCE_DIR}/cmake/debian/kchat-host.1 kchat-host.1)
kchat_gzip_configured(${CMAKE_SOURCE_DIR}/cmake/debian/Corvel.1 Corvel.1)
kchat_gzip_configured(${CMAKE_SOURCE_DIR}/cmake/debian/kchat-call-server.1 kchat-call-server.1)
install(FILES ${_pkg_doc}/kchat-host.1.gz ${_pkg_doc}/Corvel.1.gz ${_pkg_doc}/kchat-call-server.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT host)
# The user's documents in the host package's doc folder: the README, the host's command reference and a
# README.installed that maps the source-tree paths they use to the installed ones. examples/ there is a link
# to the examples, which stay outside the doc folder so that a system leaving out documentation still runs them.
set(KCHAT_HOST_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kchat-host)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/host.md
        DESTINATION ${KCHAT_HOST_DOC_DIR} COMPONENT host)
# README.installed is written when installed, for the prefix it goes to: `cmake --install --prefix DIR` names
# DIR's paths, the packages (prefix /usr) theirs.
install(CODE "
  set(KCHAT_PACKAGE_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  set(KCHAT_PACKAGE_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/debian/README.installed\" \"${_pkg_doc}/installed/README.installed\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${KCHAT_HOST_DOC_DIR}\" TYPE FILE
       FILES \"${_pkg_doc}/installed/README.installed\")
" COMPONENT host)
file(RELATIVE_PATH _doc_to_examples ${CMAKE_INSTALL_PREFIX}/${KCHAT_HOST_DOC_DIR}
     ${CMAKE_INSTALL_PREFIX}/${KCHAT_EXAMPLES_DIR})
file(CREATE_LINK ${_doc_to_examples} ${_pkg_doc}/examples SYMBOLIC)
install(FILES ${_pkg_doc}/examples DESTINATION ${KCHAT_HOST_DOC_DIR} COMPONENT host)

set(KCHAT_DEB_RUNTIME libhux${PROJECT_VERSION_MAJOR})
foreach(_pair runtime:${KCHAT_DEB_RUNTIME} dev:kchat-dev host:kchat-host)
  string(REPLACE ":" ";" _pair ${_pair})
  list(GET _pair 0 _comp)
  list(GET _pair 1 _name)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${_pkg_doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${_comp})
  string(TOUPPER ${_comp} _upper)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_name})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev host)
set(CPACK_PACKAGE_NAME kchat)
set(CPACK_PACKAGE_VENDOR "kChatApp developers")
set(CPACK_PACKAGE_CONTACT "kChatApp developers <kchat-maintainers@kchat.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "application logic of a video-meeting and team-chat client
The kChatApp module holds a desktop video-meeting and team-chat client's
application logic: sign-in, a messenger over XMPP with a local database,
meeting processes driven over IPC, scheduling, settings sync, end-to-end
encrypted chat and updates. This package holds the module and libhux, the
platform library it and its host program share.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files for the kChatApp module's host side
Headers of libhux and of the interfaces a host program uses to load and
drive the kChatApp module, with a CMake package (find_package(kChatApp))
and a pkg-config file (kchat).")
set(CPACK_DEBIAN_HOST_DESCRIPTION "host program that drives the kChatApp module
kchat-host loads the kChatApp module and drives it as a desktop client's
host process does: sign-in, chat, meetings, scheduling and updates, from
commands read on standard input. Corvel, a stand-in meeting program the
module starts, lets meetings be joined without a real meeting engine.")
# The packages of one build go together.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_HOST_DEPENDS runtime)
# dpkg-shlibdeps names the runtime packages of every library the binaries link (jsoncpp, TinyXML, SQLite,
# OpenSSL, libstrophe ...), so the list follows the build; the shlibs file lets other packages do the same
# for libhux, and the library package gets the ldconfig trigger.
# The shlibs file is written here rather than by CPack, which would list every shared object of the package
# and warn of the unversioned module: it names libhux alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/shlibs.in ${CMAKE_BINARY_DIR}/debian-control/shlibs @ONLY)
# ldconfig runs from its trigger (CPack's own postinst and postrm calling it are taken out after packaging).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/triggers
    ${CMAKE_BINARY_DIR}/debian-control/shlibs)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/drop_ldconfig_scripts.cmake)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
include(CPack)
