# Installation: the module and libhux in the library folder, the host program and the stand-in meeting
# program in the program folder (the module starts meeting programs from the host's own folder), the
# host-side headers, a CMake package, a pkg-config file and the demo scripts; CPack makes a .deb of it.
include(CMakePackageConfigHelpers)

set(KCHAT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kChatApp)

install(TARGETS hux hux_api EXPORT kChatAppTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET kChatApp)
  install(TARGETS kChatApp LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(TARGETS kchat-host fake_confapp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kchat
        FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_SOURCE_DIR}/tools/scripts/demo.sh ${CMAKE_SOURCE_DIR}/tools/scripts/signin.json
        ${CMAKE_SOURCE_DIR}/tools/scripts/chat.json DESTINATION ${CMAKE_INSTALL_DATADIR}/kchat/examples)

install(EXPORT kChatAppTargets NAMESPACE kChatApp:: DESTINATION ${KCHAT_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kChatAppConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/kChatAppConfig.cmake INSTALL_DESTINATION ${KCHAT_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kChatAppConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kChatAppConfig.cmake ${CMAKE_BINARY_DIR}/kChatAppConfigVersion.cmake
        DESTINATION ${KCHAT_CMAKE_DIR})

# Relocatable: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH KCHAT_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/kchat.pc.in ${CMAKE_BINARY_DIR}/kchat.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kchat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kchat)
set(CPACK_PACKAGE_VENDOR "kChatApp developers")
set(CPACK_PACKAGE_CONTACT "kChatApp developers <kchat@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Application logic of a video-meeting and team-chat client, with its host program")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# dpkg-shlibdeps names the runtime packages of every library the binaries link (jsoncpp, TinyXML, SQLite,
# OpenSSL, libstrophe ...), so the list follows the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
include(CPack)
