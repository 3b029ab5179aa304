# Runs one test program (its shard GTEST_SHARD_INDEX of GTEST_TOTAL_SHARDS)
# with every start of the tool under the WRAPPER (valgrind and its options),
# which writes one log per process into LOGS, then fails when the program
# failed or when any log holds a report. Reading the logs, rather than
# trusting each test to look at exit codes or standard error, catches a
# report from every start of the tool.
set(LOGS "${LOGS}/shard-$ENV{GTEST_SHARD_INDEX}")
file(REMOVE_RECURSE "${LOGS}")
file(MAKE_DIRECTORY "${LOGS}")
set(ENV{DRAVOLIN_TOOL_WRAPPER} "${WRAPPER} --log-file=${LOGS}/%p.log")
separate_arguments(filter_args UNIX_COMMAND "${FILTER}")
execute_process(COMMAND "${SUITE}" --gtest_color=no ${filter_args}
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE suite_result)

file(GLOB logs "${LOGS}/*.log")
list(LENGTH logs started)
set(reports 0)
foreach(log ${logs})
  file(READ "${log}" text)
  if(NOT text STREQUAL "")
    math(EXPR reports "${reports} + 1")
    message("== ${log}\n${text}")
  endif()
endforeach()

if(started EQUAL 0)
  message(FATAL_ERROR "no process ran under valgrind")
endif()
if(NOT suite_result EQUAL 0 OR reports GREATER 0)
  message(FATAL_ERROR "${SUITE}: result ${suite_result}, ${reports} of ${started} valgrind logs with reports")
endif()
message("${started} processes under valgrind, none with a report")
