# updater_shared_library(NAME NODE SOURCES src... LINK lib... [PRIVATE_EXPORTS sym...])
#
# A shared library of the appliance (libNAME.so.<major>) built from the same sources as its
# static archive, compiled position-independent. Its version script exports the C names only
# (the public interface declared extern "C" in its headers) under the symbol version
# NODE_<major>; the C++ helpers linked into it stay local. PRIVATE_EXPORTS names C++
# functions (as written in C++) that our other shared library must reach because they work on
# this library's per-process state; they get the version NODE_PRIVATE, which is no interface.
# Undefined symbols are link errors.
set(UPDATER_LIB_SOVERSION ${PROJECT_VERSION_MAJOR})
function(updater_shared_library name node)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;PRIVATE_EXPORTS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set(UPDATER_SYMBOL_NODE ${node}_${UPDATER_LIB_SOVERSION})
  set(UPDATER_PRIVATE_EXPORTS "")
  if(ARG_PRIVATE_EXPORTS)
    string(APPEND UPDATER_PRIVATE_EXPORTS "${node}_PRIVATE {\n  global:\n    extern \"C++\" {\n")
    foreach(symbol ${ARG_PRIVATE_EXPORTS})
      string(APPEND UPDATER_PRIVATE_EXPORTS "      \"${symbol}\";\n")
    endforeach()
    string(APPEND UPDATER_PRIVATE_EXPORTS "    };\n};\n")
  endif()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/exports.map.in ${map} @ONLY)
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${UPDATER_LIB_SOVERSION}
    POSITION_INDEPENDENT_CODE ON LINK_DEPENDS ${map})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined
                      -Wl,--as-needed)
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  add_library(updater::${name} ALIAS ${name})
endfunction()
