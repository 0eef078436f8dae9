# Fails unless the shared library defines exactly the five exports in its dynamic symbol table.
# Run as: cmake -DNM=<nm> -DLIBRARY=<libscalelink.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][A-Za-z][ \t]+[^\n]+" entries "${symbols}")
set(names)
foreach(entry ${entries})
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected F_Ctrl F_DesSend F_Describe F_DibCtrl F_Send)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports are '${names}', expected '${expected}'")
endif()
