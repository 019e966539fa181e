# Builds each probe target; each must fail because its header cannot be found.
foreach(entry IN LISTS PROBES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 target)
  list(GET parts 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # gcc says "<header>: No such file or directory", clang "'<header>' file not found".
  string(FIND "${out}${err}" "${header}: No such file or directory" found)
  if(found EQUAL -1)
    string(FIND "${out}${err}" "'${header}' file not found" found)
  endif()
  if(code EQUAL 0)
    message(FATAL_ERROR "${target} compiled: ${header} is visible to a layer below it")
  elseif(found EQUAL -1)
    message(FATAL_ERROR "${target} failed for another reason:\n${out}${err}")
  endif()
  message(STATUS "${target}: ${header} not visible, as intended")
endforeach()
