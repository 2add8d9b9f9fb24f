# How a library of this project becomes part of the installed product. A
# library joins with one call, after the folder that defines its target
# (the top-level CMakeLists.txt holds them; the library's own CMakeLists.txt
# would do as well):
#
#   tavrel_install_library(tavrel_pw ${PROJECT_SOURCE_DIR}/include/tavrel.h
#                          DESCRIPTION "...")
#
# The call gives the target
# - a soname with the major version (libtavrel_pw.so.0 -> .so.0.1.0);
# - the folder of its public header, include/ (it holds the public headers
#   only), as the include folder of its interface in the build tree, and the
#   installed include folder once installed;
# - the alias tavrel::<name> for projects that add this tree with
#   add_subdirectory, and the same name as an imported target of the
#   installed CMake package (find_package(tavrel));
# - install rules for the library and its header, and a pkg-config file
#   <target>.pc generated from cmake/tavrel.pc.in.
# tavrel_install_package() at the end of the top-level CMakeLists.txt
# installs the package files for every library installed this way.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVREL_PUBLIC_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/include)
set(TAVREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrel)

function(tavrel_install_library target header)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "DESCRIPTION" "")
  string(REGEX REPLACE "^tavrel_" "" name ${target})

  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${name})
  # Include folders that the library's own CMakeLists.txt made public keep
  # serving the build tree; only the installed include folder goes into the
  # package.
  get_target_property(interface ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(interface)
    set(build_only)
    foreach(folder IN LISTS interface)
      if(folder MATCHES "^\\$<")
        list(APPEND build_only "${folder}")
      else()
        list(APPEND build_only "$<BUILD_INTERFACE:${folder}>")
      endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${build_only}")
  endif()
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${TAVREL_PUBLIC_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  add_library(tavrel::${name} ALIAS ${target})

  install(TARGETS ${target} EXPORT tavrelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT Runtime NAMELINK_COMPONENT Development)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development)

  # The pkg-config file finds the prefix from its own place, so that it stays
  # right for `cmake --install --prefix` and for staged (DESTDIR) installs.
  set(pc_name ${target})
  set(pc_description "${arg_DESCRIPTION}")
  set(pc_library ${target})
  set(pc_version ${PROJECT_VERSION})
  set(pc_libdir_in_prefix ${CMAKE_INSTALL_LIBDIR})
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
    set(pc_libdir "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    string(REGEX REPLACE "/$" "" up "${up}")
    set(pc_prefix "\${pcfiledir}/${up}")
    set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tavrel.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endfunction()

# The CMake package: imported targets of every library installed above, the
# config file and its version file.
function(tavrel_install_package)
  install(EXPORT tavrelTargets NAMESPACE tavrel::
    DESTINATION ${TAVREL_INSTALL_CMAKEDIR} COMPONENT Development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavrelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/tavrelConfig.cmake
    INSTALL_DESTINATION ${TAVREL_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavrelConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/tavrelConfig.cmake
                ${PROJECT_BINARY_DIR}/tavrelConfigVersion.cmake
    DESTINATION ${TAVREL_INSTALL_CMAKEDIR} COMPONENT Development)
endfunction()
