# Fails when the quarvelsig binary BINARY holds code it must not link: the process runner,
# the console, threads or quarvel's run state. quarvelsig uses the signature room and the
# file functions of the platform only.
#   cmake -DBINARY=path/to/quarvelsig -DNM=nm -P links_only_pure_code.cmake
execute_process(COMMAND ${NM} -C ${BINARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${BINARY}")
endif()
set(forbidden
  "posix_spawn" "pthread_create" "[^a-z_]fork" "execve"
  "common::RunDirect" "common::RunInterpreted" "common::BackgroundRun" "common::Console"
  "common::MakeProcessConsole" "common::WorkerPool" "quarvel::RunState" "quarvel::LogActivity")
foreach(name ${forbidden})
  string(REGEX MATCH "[^\n]*${name}[^\n]*" found "${symbols}")
  if(found)
    message(FATAL_ERROR "${BINARY} links code it must not: ${found}")
  endif()
endforeach()
