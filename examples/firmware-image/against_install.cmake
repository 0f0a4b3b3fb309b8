# CI's run of this example as a firmware engineer makes it: installs the i386
# build BUILD_DIR into a fresh prefix under WORK_DIR, configures the example
# with nothing but the package's toolchain file (TOOLCHAIN, relative to the
# prefix), builds the image and boots it under the emulator with RUNNER (the
# bare-metal tests' run_in_qemu.sh), which compares its serial output with
# expected_boot.txt.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: done\n${out}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
step("configure" ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
     -DCMAKE_TOOLCHAIN_FILE=${prefix}/${TOOLCHAIN} -DCMAKE_C_COMPILER=${C_COMPILER})
step("build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step("boot" ${RUNNER} ${QEMU} ${WORK_DIR}/build/firmware.elf ${EXAMPLE_DIR}/expected_boot.txt
     -cpu kvm32 -smp 2,sockets=1,cores=2)
