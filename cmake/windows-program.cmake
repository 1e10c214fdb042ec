# The whole Windows program: MinGW-w64 (POSIX threads) against the Qt for
# Windows that scripts/windows-qt builds. Used inside that script's build
# root (scripts/windows-program), where the host Qt tools of the same
# version are /usr's and the Windows Qt is /opt/qt-windows.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
unset(CMAKE_CROSSCOMPILING_EMULATOR)  # the build root has no wine: nothing runs at build time
set(TARVOLO_WINDOWS_QT /opt/qt-windows)
list(APPEND CMAKE_FIND_ROOT_PATH ${TARVOLO_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${TARVOLO_WINDOWS_QT})
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
