# The Windows unit tests' runtime, laid out by the install step beside
# unit_tests.exe as the program's is (cmake/windows_runtime.cmake): the Qt
# and MinGW-w64 libraries it loads, found by following the import tables.
# It needs no plugin (no window, no TLS). Its symbols are kept, for the
# names in a crash's backtrace.
set(qt_root ${TARVOLO_WINDOWS_QT})
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE libwinpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(mingw_runtime ${libstdcxx} DIRECTORY)
get_filename_component(mingw_threads ${libwinpthread} DIRECTORY)
find_program(TARVOLO_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)

install(TARGETS unit_tests RUNTIME DESTINATION .)
install(CODE "
  set(stage \"\${CMAKE_INSTALL_PREFIX}\")
  set(objdump ${TARVOLO_OBJDUMP})
  set(strip \"\")
  set(search_dirs ${qt_root}/bin ${mingw_runtime} ${mingw_threads})
  set(programs unit_tests.exe)
")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/windows_runtime_deps.cmake)
