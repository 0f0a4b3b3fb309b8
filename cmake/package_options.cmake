# Read by cpack for each generator: only the Debian package has a fixed prefix.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CPACK_FABRIC_DEB_PREFIX})
endif()
