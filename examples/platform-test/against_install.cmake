# Installs the fabric package from BUILD_DIR into a fresh prefix under
# WORK_DIR, then configures, builds and runs this example against it. With
# FROM_DEBIAN_PACKAGE, the package is the Debian package cpack makes of
# BUILD_DIR, unpacked into a temporary root (its files are under /usr). With
# TOOLCHAIN (a path in the prefix: the i386 package's toolchain file), the
# example is configured with that file alone, as a firmware team would,
# instead of CMAKE_PREFIX_PATH and FLAGS.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: done")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
if(FROM_DEBIAN_PACKAGE)
  step("cpack" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)
  file(GLOB deb ${WORK_DIR}/package/*.deb)
  step("unpack ${deb}" dpkg-deb -x ${deb} ${WORK_DIR}/root)
  set(prefix ${WORK_DIR}/root/usr)
else()
  set(prefix ${WORK_DIR}/prefix)
  step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component development)
endif()
if(TOOLCHAIN)
  set(where -DCMAKE_TOOLCHAIN_FILE=${prefix}/${TOOLCHAIN})
else()
  set(where -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
endif()
step("configure" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR} ${where}
     -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DGTEST_FROM_SOURCE=${GTEST_FROM_SOURCE})
step("build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step("run" ${WORK_DIR}/build/platform_tests)
