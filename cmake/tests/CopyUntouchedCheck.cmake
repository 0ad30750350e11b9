# Checks CopyUntouched.cmake in a scratch folder WORK: missing files are
# copied, a file changed in the copy is never overwritten, an untouched copy
# follows a changed source, and a removed copy comes back fresh.
#
#   cmake -DWORK=<scratch folder> -P CopyUntouchedCheck.cmake
set(script "${CMAKE_CURRENT_LIST_DIR}/../CopyUntouched.cmake")
set(source "${WORK}/source")
set(copy "${WORK}/copy")
set(record "${WORK}/copied.txt")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${source}/sub")

function(run_copy)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DDESTINATION=${copy} -DRECORD=${record}
                          -P ${script} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the copy failed: ${status}")
  endif()
endfunction()

function(expect file text step)
  file(READ "${copy}/${file}" content)
  if(NOT content STREQUAL text)
    message(FATAL_ERROR "${step}: ${file} holds \"${content}\", expected \"${text}\"")
  endif()
endfunction()

file(WRITE "${source}/demo.ini" "[Globals]\n")
file(WRITE "${source}/sub/job.py" "print(1)\n")
run_copy()
expect(demo.ini "[Globals]\n" "first build")
expect(sub/job.py "print(1)\n" "first build")

# The user changes the session; both sources change afterwards.
file(WRITE "${copy}/demo.ini" "[Globals]\nGeometry=1\n")
file(WRITE "${source}/demo.ini" "[Globals]\nLegacyName=new\n")
file(WRITE "${source}/sub/job.py" "print(2)\n")
run_copy()
expect(demo.ini "[Globals]\nGeometry=1\n" "the user's session is kept")
expect(sub/job.py "print(2)\n" "an untouched copy follows its source")
run_copy()
expect(demo.ini "[Globals]\nGeometry=1\n" "kept at the next build too")

# A copy removed comes back from the source as it is now.
file(REMOVE "${copy}/demo.ini")
run_copy()
expect(demo.ini "[Globals]\nLegacyName=new\n" "a removed copy is fresh again")
file(REMOVE_RECURSE "${WORK}")
