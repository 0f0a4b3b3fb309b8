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

# help2man fills the tool's indented TOML example as paragraphs, its lines run
# together: the page shows it line by line, as --help prints it.
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help)
file(READ ${OUTPUT} page)
string(REGEX MATCH "A description \\(every key in[^\n]*\n((\n|  [^\n]*\n)*)" matched "${help}")
string(REGEX REPLACE "^\n+|\n+$" "" example "${CMAKE_MATCH_1}")
string(REGEX MATCH "A description \\(every key in[^\n]*\n((\\.[TI]P\n|[^.\n][^\n]*\n)*)" matched "${page}")
if(example AND CMAKE_MATCH_1)
  string(REPLACE "\\" "\\e" example "${example}")
  string(REPLACE "${CMAKE_MATCH_1}" ".PP\n.nf\n${example}\n.fi\n" page "${page}")
  file(WRITE ${OUTPUT} "${page}")
endif()
