# Debian packages from the install rules: `cpack` in a build directory configured with
# -DCMAKE_INSTALL_PREFIX=/usr -DUPDATER_DEBIAN_DOCS=ON -DUPDATER_TOOLS_INSTALL_DIR=libexec/updater
# (scripts/package-test does so for amd64 and, with cmake/armhf.cmake, for armhf).
#
#   updater       the program, update_result_key, the appliance tools, updater(8), README
#   libvlibc1     libvlibc.so.1
#   libvelmsdk1   libvelmsdk.so.1
#   libvelm-dev   headers, link names, CMake package, pkg-config files
#
# Dependencies are not computed by dpkg-shlibdeps, which knows no armhf library on this
# machine: the C library's version is the highest GLIBC_ symbol version that the package's
# programs or library use, read when cpack runs (cmake/UpdaterDebDepends.cmake); the C++
# runtime is the compiler's. The program and the tools need the C library only (the C++
# runtime is linked in); ICU, Berkeley DB and SQLite are opened when first used, so they are
# recommended, not required.
set(UPDATER_DEB_MAINTAINER "updater developers <firmware@appliance.example>")
set(UPDATER_DEB_LIBC "@LIBC@")
string(REGEX MATCH "^[0-9]+" updater_cxx_major "${CMAKE_CXX_COMPILER_VERSION}")
set(UPDATER_DEB_CXX "libstdc++6 (>= ${updater_cxx_major}), libgcc-s1 (>= 3.5)")

if(NOT UPDATER_DEB_ARCH)
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
    set(UPDATER_DEB_ARCH armhf)
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "x86_64-linux-gnu")
    set(UPDATER_DEB_ARCH amd64)
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
    set(UPDATER_DEB_ARCH arm64)
  endif()
endif()

set(UPDATER_DEB_PACKAGES_program updater)
set(UPDATER_DEB_PACKAGES_libvlibc libvlibc${UPDATER_LIB_SOVERSION})
set(UPDATER_DEB_PACKAGES_libvelmsdk libvelmsdk${UPDATER_LIB_SOVERSION})
set(UPDATER_DEB_PACKAGES_dev libvelm-dev)

if(UPDATER_DEBIAN_DOCS)
  # Each package's /usr/share/doc/PACKAGE holds its copyright and changelog.Debian.gz.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
                 ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.src @ONLY)
  updater_gzip_file(${PROJECT_BINARY_DIR}/packaging/changelog.Debian.src
                    ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  foreach(component program libvlibc libvelmsdk dev)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                  ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${UPDATER_DEB_PACKAGES_${component}}
            COMPONENT ${component})
  endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${UPDATER_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program libvlibc libvelmsdk dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${UPDATER_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(UPDATER_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${UPDATER_DEB_ARCH})
endif()
set(updater_deb_version "${PROJECT_VERSION}-1")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${UPDATER_DEB_PACKAGES_program})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${UPDATER_DEB_LIBC}")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "libicu72, libdb5.3, libsqlite3-0")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
"firmware update and configuration-upgrade tool of the appliance
updater applies a firmware update package from its update directory
(boot images on raw flash or on the boot device, staged root file system),
upgrades the stored configuration at the boot events (-c, -p) and compares
the system on disk with a package (-d). The package also holds
update_result_key and the appliance tools cksum and get_key_value.")

set(CPACK_DEBIAN_LIBVLIBC_PACKAGE_NAME ${UPDATER_DEB_PACKAGES_libvlibc})
set(CPACK_DEBIAN_LIBVLIBC_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVLIBC_PACKAGE_DEPENDS "${UPDATER_DEB_LIBC}, ${UPDATER_DEB_CXX}")
set(CPACK_DEBIAN_LIBVLIBC_PACKAGE_RECOMMENDS "libicu72, libdb5.3")
set(CPACK_COMPONENT_LIBVLIBC_DESCRIPTION
"core library of the appliance
Error state, key/value and sectioned configuration files with their locking
and atomic rewrite, line edits, string lists and hashes, and process
execution, as a C interface for the appliance's programs.")

set(CPACK_DEBIAN_LIBVELMSDK_PACKAGE_NAME ${UPDATER_DEB_PACKAGES_libvelmsdk})
set(CPACK_DEBIAN_LIBVELMSDK_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVELMSDK_PACKAGE_DEPENDS
    "${UPDATER_DEB_PACKAGES_libvlibc} (= ${updater_deb_version}), ${UPDATER_DEB_LIBC}, ${UPDATER_DEB_CXX}")
set(CPACK_COMPONENT_LIBVELMSDK_DESCRIPTION
"device library of the appliance
MTD partitions and the boot lock, volume and file-system queries, crontab
schedules and the task scheduler, as a C interface for the appliance's
programs.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${UPDATER_DEB_PACKAGES_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${UPDATER_DEB_PACKAGES_libvlibc} (= ${updater_deb_version}), ${UPDATER_DEB_PACKAGES_libvelmsdk} (= ${updater_deb_version}), libc6-dev | libc-dev, linux-libc-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
"development files of the appliance's core and device libraries
The public C headers (vlibc.h, velmsdk.h, sched/velm_sched.h), the link
names, the CMake package updater (targets updater::vlibc and updater::velmsdk),
and the pkg-config files vlibc.pc and velmsdk.pc.")

# The shared libraries' packages carry their shlibs file and tell ldconfig to look again
# after an install or removal through its trigger. The shlibs files are written here rather
# than by CPack, whose generated ones come with postinst and postrm scripts that call
# ldconfig: the trigger is the current way, and a package without maintainer scripts also
# installs into a bare staging root (dpkg --root) where no script could run.
foreach(component libvlibc libvelmsdk)
  string(TOUPPER ${component} upper)
  set(dir ${PROJECT_BINARY_DIR}/packaging/${component})
  file(WRITE ${dir}/shlibs
       "${component} ${UPDATER_LIB_SOVERSION} ${UPDATER_DEB_PACKAGES_${component}} (>= ${PROJECT_VERSION})\n")
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
      ${dir}/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers)
endforeach()

file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/deb-binaries.cmake CONTENT "
set(UPDATER_DEB_BINARIES_PROGRAM \"$<TARGET_FILE:updater>;$<TARGET_FILE:cksum>;$<TARGET_FILE:get_key_value>;$<TARGET_FILE:update_result_key>\")
set(UPDATER_DEB_BINARIES_LIBVLIBC \"$<$<TARGET_EXISTS:vlibc>:$<TARGET_FILE:vlibc>>\")
set(UPDATER_DEB_BINARIES_LIBVELMSDK \"$<$<TARGET_EXISTS:velmsdk>:$<TARGET_FILE:velmsdk>>\")
")
set(CPACK_UPDATER_BINARIES_FILE ${PROJECT_BINARY_DIR}/packaging/deb-binaries.cmake)
set(CPACK_UPDATER_OBJDUMP ${CMAKE_OBJDUMP})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/UpdaterDebDepends.cmake)

include(CPack)
