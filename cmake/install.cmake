# `cmake --install` gives platform teams the module and the model as a CMake
# package: find_package(fabric) then defines fabric::fabric (the module,
# include/fabric) and fabric::sim (the hardware model, include/sim). A test
# links both, the module first: target_link_libraries(t fabric::fabric fabric::sim).
# fabric::event_names is the optional event-name table for firmware logs
# (fabric/event_names.h), apart from the module. The i386 build adds
# fabric::platform_x86, the real platform boundary that firmware links beside
# the module, and a CMake toolchain file for firmware builds against the
# package: -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/fabric/i386-toolchain.cmake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FABRIC_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fabric)

set_target_properties(fabric_sim PROPERTIES EXPORT_NAME sim)
set_target_properties(fabric_event_names PROPERTIES EXPORT_NAME event_names)
set(fabric_installed_libraries fabric fabric_sim fabric_event_names)
if(TARGET fabric_platform_x86)
  set_target_properties(fabric_platform_x86 PROPERTIES EXPORT_NAME platform_x86)
  list(APPEND fabric_installed_libraries fabric_platform_x86)
endif()
install(TARGETS ${fabric_installed_libraries} EXPORT fabricTargets COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/fabric DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sim COMPONENT development
        FILES_MATCHING PATTERN "*.h")
install(EXPORT fabricTargets NAMESPACE fabric:: DESTINATION ${FABRIC_PACKAGE_DIR} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fabricConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/fabricConfig.cmake INSTALL_DESTINATION ${FABRIC_PACKAGE_DIR})
# The i386 build adds -m32 after CMake has measured the compiler's word size:
# the package must record the 4-byte pointers its libraries have, so that
# only an i386 build of a platform finds it.
set(fabric_measured_pointer_size ${CMAKE_SIZEOF_VOID_P})
if(FABRIC_I386)
  set(CMAKE_SIZEOF_VOID_P 4)
endif()
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/fabricConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
set(CMAKE_SIZEOF_VOID_P ${fabric_measured_pointer_size})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fabricConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/fabricConfigVersion.cmake
        DESTINATION ${FABRIC_PACKAGE_DIR} COMPONENT development)

if(FABRIC_I386)
  # The toolchain file of a firmware build against this package: -m32, so
  # that find_package(fabric) takes its 32-bit libraries.
  file(RELATIVE_PATH FABRIC_PACKAGE_DIR_TO_PREFIX /prefix/${FABRIC_PACKAGE_DIR} /prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/i386-toolchain.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/i386-toolchain.cmake
                 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/i386-toolchain.cmake DESTINATION ${FABRIC_PACKAGE_DIR}
          COMPONENT development)
endif()

if(TARGET fabric-sim)
  install(TARGETS fabric-sim COMPONENT tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The documentation keeps the source tree's layout, so that its links hold:
# README.md beside docs/ and examples/ (the example boards and projects).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

if(FABRIC_BUILD_TESTS)
  # Installs into a fresh prefix, then configures, builds and runs the
  # platform-test example against it, as a platform team would.
  set(consumer_flags "")
  set(consumer_toolchain "")
  if(FABRIC_I386 AND NOT FABRIC_SANITIZE)
    # As a firmware team configures: with the package's toolchain file alone.
    set(consumer_toolchain ${FABRIC_PACKAGE_DIR}/i386-toolchain.cmake)
  elseif(FABRIC_I386)
    string(APPEND consumer_flags " -m32")
  endif()
  if(FABRIC_SANITIZE)
    string(APPEND consumer_flags " -fsanitize=address,undefined")
  endif()
  add_test(NAME fabric_package.platform_test
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DEXAMPLE_DIR=${PROJECT_SOURCE_DIR}/examples/platform-test
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/package-test
                   -DGENERATOR=${CMAKE_GENERATOR}
                   -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                   -DC_COMPILER=${CMAKE_C_COMPILER}
                   "-DFLAGS=${consumer_flags}"
                   "-DTOOLCHAIN=${consumer_toolchain}"
                   -DGTEST_FROM_SOURCE=${FABRIC_I386}
                   -P ${PROJECT_SOURCE_DIR}/examples/platform-test/against_install.cmake)
  set_tests_properties(fabric_package.platform_test PROPERTIES TIMEOUT 600)
  if(consumer_toolchain AND TARGET fabric-sim AND TARGET fabric_bare_metal_image)
    # The firmware engineer's path: an out-of-tree C project generates its
    # board's platform code with the installed fabric-sim, links a
    # freestanding image with the installed module and platform library, and
    # the image boots under the emulator as the bare-metal tests' images do.
    add_test(NAME fabric_package.firmware_image
             COMMAND ${CMAKE_COMMAND}
                     -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DEXAMPLE_DIR=${PROJECT_SOURCE_DIR}/examples/firmware-image
                     -DWORK_DIR=${CMAKE_BINARY_DIR}/firmware-image-test
                     -DGENERATOR=${CMAKE_GENERATOR}
                     -DC_COMPILER=${CMAKE_C_COMPILER}
                     -DTOOLCHAIN=${consumer_toolchain}
                     -DRUNNER=${PROJECT_SOURCE_DIR}/tests/firmware/bare_metal/run_in_qemu.sh
                     "-DQEMU=${FABRIC_QEMU_I386}"
                     -P ${PROJECT_SOURCE_DIR}/examples/firmware-image/against_install.cmake)
    set_tests_properties(fabric_package.firmware_image PROPERTIES TIMEOUT 300)
  endif()
  if(NOT FABRIC_I386 AND NOT FABRIC_SANITIZE)
    # The Debian package cpack makes, unpacked into a temporary root, with
    # the platform-test example built and run against what it holds.
    add_test(NAME fabric_package.debian_package
             COMMAND ${CMAKE_COMMAND}
                     -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DEXAMPLE_DIR=${PROJECT_SOURCE_DIR}/examples/platform-test
                     -DWORK_DIR=${CMAKE_BINARY_DIR}/package-deb-test
                     -DGENERATOR=${CMAKE_GENERATOR}
                     -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                     -DC_COMPILER=${CMAKE_C_COMPILER}
                     -DFLAGS=
                     -DGTEST_FROM_SOURCE=OFF
                     -DFROM_DEBIAN_PACKAGE=ON
                     -DCPACK=${CMAKE_CPACK_COMMAND}
                     -P ${PROJECT_SOURCE_DIR}/examples/platform-test/against_install.cmake)
    set_tests_properties(fabric_package.debian_package PROPERTIES TIMEOUT 600)
  endif()
endif()
