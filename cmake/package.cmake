# `cpack` in a build directory makes the packages of that configuration: a
# Debian package and a tarball. The host build's (x86_64) installs under /usr;
# the i386 build's (the module at -Os, the x86 platform library, the model and
# the tool, all -m32) is named fabric-i386 and installs under /opt/fabric-i386,
# so that both can be installed on one machine.
#   cmake --build build/host && (cd build/host && cpack)
set(CPACK_PACKAGE_VENDOR "the fabric project")
set(CPACK_PACKAGE_CONTACT "fabric maintainers <maintainers@fabric.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "HyperTransport fabric bring-up module for multi-socket x86 firmware, with its hardware model and fabric-sim")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES OFF)

if(FABRIC_I386)
  set(CPACK_PACKAGE_NAME fabric-i386)
  set(fabric_package_architecture i386)
  set(CPACK_FABRIC_DEB_PREFIX /opt/fabric-i386)
else()
  set(CPACK_PACKAGE_NAME fabric)
  set(fabric_package_architecture amd64)
  set(CPACK_FABRIC_DEB_PREFIX /usr)
endif()
if(FABRIC_SANITIZE)
  string(APPEND CPACK_PACKAGE_NAME -sanitize)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${fabric_package_architecture})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${fabric_package_architecture})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# fabric-sim is a C++ program; the libraries are static.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
# The tarball unpacks to one directory with bin, include, lib and share in it;
# the Debian package puts them under its prefix.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_options.cmake)
include(CPack)
