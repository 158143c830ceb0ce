# What `cmake --install` puts where (standard install-directory variables of GNUInstallDirs;
# DESTDIR= stages), the exported CMake targets and pkg-config files of the two libraries, and
# the Debian packages that `cpack` builds from the same rules.
#
# Components (cmake --install --component NAME; one Debian package each):
#   program     updater (sbin), update_result_key, the appliance tools cksum and get_key_value,
#               updater(8), README                                  -> package updater
#   libvlibc    libvlibc.so.1 (core library)                        -> package libvlibc1
#   libvelmsdk  libvelmsdk.so.1 (device library)                    -> package libvelmsdk1
#   dev         public C headers, libvlibc.so/libvelmsdk.so, CMake package "updater" with
#               updater::vlibc and updater::velmsdk, vlibc.pc and velmsdk.pc, and with
#               UPDATER_INSTALL_STATIC the static archives          -> package libvelm-dev
# Tests, benchmarks, the simulated appliance and the fuzz targets have no install rule.

# The program runs the tools as "/usr/bin/cksum" and "/bin/get_key_value": with the prefix
# /usr they land where it looks (an image without a merged /usr links /bin/get_key_value).
# The Debian packages put them in libexec/updater instead, where they meet no other
# package's /usr/bin/cksum on a development machine.
set(UPDATER_TOOLS_INSTALL_DIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where the appliance tools cksum and get_key_value are installed (relative to the prefix)")
option(UPDATER_DEBIAN_DOCS "Install each Debian package's copyright and changelog" OFF)

set(UPDATER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/updater)

# --- the program, its tools, its manual page and the README ---------------------------------
if(TARGET updater)
  install(TARGETS updater RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT program)
endif()
install(TARGETS update_result_key RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS cksum get_key_value RUNTIME DESTINATION ${UPDATER_TOOLS_INSTALL_DIR}
        COMPONENT program)

# Manual pages are installed compressed (gzip -9n: no name or time stamp in the file).
function(updater_gzip_file src out)
  get_filename_component(name ${out} NAME)
  string(REGEX REPLACE "\\.gz$" "" plain ${out})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${plain}
    COMMAND gzip -9nf ${plain}
    DEPENDS ${src} VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${out})
endfunction()
foreach(page updater.8 update_result_key.1)
  string(REGEX REPLACE ".*\\." "" section ${page})
  updater_gzip_file(${PROJECT_SOURCE_DIR}/packaging/${page} ${PROJECT_BINARY_DIR}/packaging/${page}.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${page}.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT program)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT program)

# --- the libraries ---------------------------------------------------------------------------
set(updater_export_targets)
if(UPDATER_SHARED_LIBS)
  install(TARGETS vlibc EXPORT updaterTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvlibc NAMELINK_SKIP)
  install(TARGETS velmsdk EXPORT updaterTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvelmsdk NAMELINK_SKIP)
  install(TARGETS vlibc velmsdk
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
  list(APPEND updater_export_targets vlibc velmsdk)
endif()
if(UPDATER_INSTALL_STATIC)
  # The core's archive stands on the shared base's (libvelmbase.a), installed beside it.
  install(TARGETS helpers core sdk EXPORT updaterTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  list(APPEND updater_export_targets velmbase_static vlibc_static velmsdk_static)
endif()

if(updater_export_targets)
  install(EXPORT updaterTargets NAMESPACE updater:: DESTINATION ${UPDATER_CMAKE_DIR}
          COMPONENT dev)
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/updaterConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/updaterConfig.cmake INSTALL_DESTINATION ${UPDATER_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/updaterConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/updaterConfig.cmake
          ${PROJECT_BINARY_DIR}/packaging/updaterConfigVersion.cmake
          DESTINATION ${UPDATER_CMAKE_DIR} COMPONENT dev)
endif()

# pkg-config files, written when installing: their prefix is the one installed into (also
# `cmake --install --prefix P` of a tree configured for another prefix).
if(UPDATER_SHARED_LIBS OR UPDATER_INSTALL_STATIC)
  set(updater_pc_base_lib "")
  if(UPDATER_INSTALL_STATIC)
    set(updater_pc_base_lib "-lvelmbase")
  endif()
  foreach(pc vlibc velmsdk)
    install(CODE "
      set(UPDATER_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
      set(UPDATER_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
      set(UPDATER_PC_VERSION \"${PROJECT_VERSION}\")
      set(UPDATER_PC_DL_LIBS \"${CMAKE_DL_LIBS}\")
      # A static link of the core takes the shared base's archive too (installed with it).
      set(UPDATER_PC_BASE_LIB \"${updater_pc_base_lib}\")
      if(UPDATER_PC_DL_LIBS)
        set(UPDATER_PC_DL_LIBS \"-l\${UPDATER_PC_DL_LIBS}\")
      endif()
      # A static link (pkg-config --static) takes the C++ runtime too.
      string(APPEND UPDATER_PC_DL_LIBS \" -lstdc++\")
      configure_file(\"${PROJECT_SOURCE_DIR}/packaging/${pc}.pc.in\"
                     \"${PROJECT_BINARY_DIR}/packaging/${pc}.pc\" @ONLY)
      file(INSTALL \"${PROJECT_BINARY_DIR}/packaging/${pc}.pc\"
           DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    " COMPONENT dev)
  endforeach()
endif()

# --- Debian packages (cpack in the build directory) ------------------------------------------
include(${PROJECT_SOURCE_DIR}/cmake/UpdaterDeb.cmake)
