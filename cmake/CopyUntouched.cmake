# Copies the files of a folder into another without ever overwriting a file
# that somebody changed there.
#
#   cmake -DSOURCE=<folder> -DDESTINATION=<folder> -DRECORD=<file> -P CopyUntouched.cmake
#
# A file missing from DESTINATION is copied. A file already there is replaced
# only when the copy is still exactly what this script last put there (its
# content hash is the one RECORD keeps for it) and the source has changed
# since; a file the user or the program edited stays as it is. RECORD keeps
# one "<hash> <relative path>" line per file this script copied.
foreach(variable SOURCE DESTINATION RECORD)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CopyUntouched.cmake needs -D${variable}=...")
  endif()
endforeach()

# What the last run copied: relative path -> hash.
set(copied_paths "")
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9a-f]+) (.+)$")
      set("copied_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
      list(APPEND copied_paths "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE}" "${SOURCE}/*")
set(record_text "")
foreach(relative IN LISTS sources)
  set(source "${SOURCE}/${relative}")
  set(target "${DESTINATION}/${relative}")
  file(SHA256 "${source}" source_hash)
  set(recorded "${copied_${relative}}")
  set(copy FALSE)
  if(NOT EXISTS "${target}")
    set(copy TRUE)
  elseif(recorded AND NOT recorded STREQUAL source_hash)
    file(SHA256 "${target}" target_hash)
    if(target_hash STREQUAL recorded)
      set(copy TRUE)  # untouched since it was copied: take the newer source
    endif()
  endif()
  if(copy)
    configure_file("${source}" "${target}" COPYONLY)
    set(recorded "${source_hash}")
  endif()
  if(recorded)
    string(APPEND record_text "${recorded} ${relative}\n")
  endif()
endforeach()
file(WRITE "${RECORD}" "${record_text}")
