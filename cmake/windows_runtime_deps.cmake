# Run by the install step (install(SCRIPT)): copies beside the program the
# Qt and MinGW-w64 libraries that the program, its application module and
# the staged plugins and QML modules load, following their import tables.
# Then strips the debugging symbols off every program and library staged.
# Needs: stage (the install prefix), objdump, strip (empty: the symbols are
# kept), search_dirs (where the libraries are), programs (the staged
# programs and libraries to start from, by file name). Windows names
# libraries without regard to case; the search here does the same, as the
# build machine's file system does not.
# The policy holds for this script only (it is included by the install step).
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # IN_LIST
set(wanted "^(qt6[a-z0-9]*|libstdc\\+\\+-6|libgcc_s_seh-1|libwinpthread-1)\\.dll$")

# Every library in the search folders, by its name in lower case.
foreach(dir IN LISTS search_dirs)
  file(GLOB candidates LIST_DIRECTORIES false "${dir}/*.dll")
  foreach(candidate IN LISTS candidates)
    get_filename_component(name "${candidate}" NAME)
    string(TOLOWER "${name}" key)
    if(NOT DEFINED "library_${key}")
      set("library_${key}" "${candidate}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE queue "${stage}/plugins/*.dll" "${stage}/qml/*.dll")
list(TRANSFORM programs PREPEND "${stage}/")
list(PREPEND queue ${programs})
set(seen "")
set(found "")
set(missing "")
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND "${objdump}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${objdump} could not read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(NOT key MATCHES "${wanted}" OR key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    if(DEFINED "library_${key}")
      list(APPEND found "${library_${key}}")
      list(APPEND queue "${library_${key}}")
    else()
      list(APPEND missing "${name}")
    endif()
  endforeach()
endwhile()
if(missing)
  message(FATAL_ERROR "Libraries the program loads were not found: ${missing}")
endif()
file(INSTALL ${found} DESTINATION "${stage}")

if(strip)
  file(GLOB_RECURSE staged "${stage}/*.dll" "${stage}/*.exe")
  foreach(binary IN LISTS staged)
    execute_process(COMMAND "${strip}" --strip-debug "${binary}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${strip} could not strip ${binary}")
    endif()
  endforeach()
endif()
cmake_policy(POP)
