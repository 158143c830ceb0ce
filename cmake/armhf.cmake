# Cross build for the appliance: ARMv7, 32-bit, hard float (Debian's armhf).
#
#   cmake -S . -B build-armhf --toolchain cmake/armhf.cmake -DUPDATER_SIM=OFF -DUPDATER_BENCH=OFF
#
# The compiler is Debian's g++-arm-linux-gnueabihf (its own C library and libstdc++). The
# other target libraries come from Debian's armhf packages unpacked into a private sysroot
# (scripts/armhf-sysroot, run here), by default <build>/sysroot.
# Programs built here run under qemu-user (qemu-user-static), which is what ctest and the
# test discovery use.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT UPDATER_ARMHF_SYSROOT)
  if(DEFINED ENV{UPDATER_ARMHF_SYSROOT})
    set(UPDATER_ARMHF_SYSROOT $ENV{UPDATER_ARMHF_SYSROOT})
  else()
    set(UPDATER_ARMHF_SYSROOT ${CMAKE_BINARY_DIR}/sysroot)
  endif()
endif()
# Checks that CMake compiles in scratch projects see the same sysroot.
set(ENV{UPDATER_ARMHF_SYSROOT} ${UPDATER_ARMHF_SYSROOT})
# Fetched once; again only when its list of packages changes.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/armhf-sysroot ${UPDATER_ARMHF_SYSROOT}
                RESULT_VARIABLE sysroot_result)
if(NOT sysroot_result EQUAL 0)
  message(FATAL_ERROR "armhf sysroot: scripts/armhf-sysroot failed (${sysroot_result})")
endif()
set(ARMHF_LIBDIR ${UPDATER_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf)

# Target headers first: the host's /usr/include (its db.h differs) is never searched.
set(CMAKE_C_FLAGS_INIT "-isystem ${UPDATER_ARMHF_SYSROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${UPDATER_ARMHF_SYSROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${ARMHF_LIBDIR}")

set(CMAKE_FIND_ROOT_PATH ${UPDATER_ARMHF_SYSROOT} /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${ARMHF_LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${UPDATER_ARMHF_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

find_program(UPDATER_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(UPDATER_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${UPDATER_QEMU_ARM} -L /usr/arm-linux-gnueabihf
      -E LD_LIBRARY_PATH=${ARMHF_LIBDIR})
endif()
