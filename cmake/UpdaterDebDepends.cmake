# Run by cpack (CPACK_PROJECT_CONFIG_FILE): each package's "libc6 (>= V)", V the highest
# GLIBC_ symbol version that its programs or library use (objdump -T), in place of @LIBC@.
include(${CPACK_UPDATER_BINARIES_FILE})
foreach(component PROGRAM LIBVLIBC LIBVELMSDK)
  set(highest 2.17)
  foreach(binary IN LISTS UPDATER_DEB_BINARIES_${component})
    execute_process(COMMAND ${CPACK_UPDATER_OBJDUMP} -T ${binary} OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objdump -T ${binary} failed")
    endif()
    string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)+" versions "${symbols}")
    foreach(version IN LISTS versions)
      string(REPLACE "GLIBC_" "" version ${version})
      if(version VERSION_GREATER highest)
        set(highest ${version})
      endif()
    endforeach()
  endforeach()
  string(REPLACE "@LIBC@" "libc6 (>= ${highest})" depends
         "${CPACK_DEBIAN_${component}_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${depends}")
endforeach()
