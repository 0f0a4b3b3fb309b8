# Makes the man page of fabric-sim with help2man: the tool's --help and
# --version, and a COMMANDS section of every command's own --help.
#   cmake -DTOOL=... -DHELP2MAN=... -DOUTPUT=fabric-sim.1 -DCOMMANDS="run;check;..." -P manpage.cmake
set(include_file ${OUTPUT}.include)
set(text "[COMMANDS]\n")
foreach(command ${COMMANDS})
  execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${command} --help: exit status ${status}")
  endif()
  # roff: a backslash is written \e, and a line may not start with a dot or a quote.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
  string(APPEND text ".SS \"fabric-sim ${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${include_file} "${text}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --include=${include_file}
          "--name=runs the fabric initialisation module on a described model machine" --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed with exit status ${status}")
endif()
