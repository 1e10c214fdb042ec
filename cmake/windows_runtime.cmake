# The Windows program's runtime, laid out by the install step beside
# Tarvolo.exe, so that it runs on a clean Windows:
#   - the program and its application module;
#   - the Qt and MinGW-w64 runtime libraries they and the plugins below
#     load, found by following the import tables (nothing else of Qt's);
#   - the windows platform plugin and the SChannel TLS plugin;
#   - the QML modules the screens import (QtQuick, its Controls with the
#     Basic style, Templates, Layouts, Shapes, Window, and QtQml they rest
#     on);
#   - qt.conf, which tells Qt to find plugins and QML modules there;
#   - every program and library without its debugging symbols.
# The Vazirmatn faces are inside the application module (a resource).
set(qt_root ${TARVOLO_WINDOWS_QT})
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE libwinpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(mingw_runtime ${libstdcxx} DIRECTORY)
get_filename_component(mingw_threads ${libwinpthread} DIRECTORY)
find_program(TARVOLO_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(TARVOLO_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)

install(TARGETS Tarvolo app RUNTIME DESTINATION . LIBRARY DESTINATION .)
install(FILES ${qt_root}/plugins/platforms/qwindows.dll DESTINATION plugins/platforms)
install(FILES ${qt_root}/plugins/tls/qschannelbackend.dll DESTINATION plugins/tls)
# The screens' imports and what those import in turn; other styles and
# QtQuick's other modules stay out.
set(qml_folders QtQml/Models QtQml/WorkerScript QtQuick/Controls/Basic
    QtQuick/Controls/impl QtQuick/Templates QtQuick/Layouts QtQuick/Shapes QtQuick/Window)
foreach(folder IN LISTS qml_folders)
  install(DIRECTORY ${qt_root}/qml/${folder}/ DESTINATION qml/${folder}
          PATTERN "*.qmltypes" EXCLUDE PATTERN "*.debug" EXCLUDE)
endforeach()
# The top of QtQml, QtQuick and QtQuick/Controls: their own files only.
foreach(folder QtQml QtQuick QtQuick/Controls)
  file(GLOB files LIST_DIRECTORIES false ${qt_root}/qml/${folder}/*)
  list(FILTER files EXCLUDE REGEX "\\.qmltypes$")
  install(FILES ${files} DESTINATION qml/${folder})
endforeach()
install(CODE "file(WRITE \"\${CMAKE_INSTALL_PREFIX}/qt.conf\" \"[Paths]\\nPrefix = .\\nPlugins = plugins\\nQmlImports = qml\\n\")")

install(CODE "
  set(stage \"\${CMAKE_INSTALL_PREFIX}\")
  set(objdump ${TARVOLO_OBJDUMP})
  set(strip ${TARVOLO_STRIP})
  set(programs Tarvolo.exe app.dll)
  set(search_dirs ${qt_root}/bin ${mingw_runtime} ${mingw_threads})
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_runtime_deps.cmake)
