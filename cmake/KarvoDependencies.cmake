# Third-party libraries, all from Debian 12 except ONNX Runtime (scripts/setup.sh puts it in .deps/).
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Svg Concurrent Network Test)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs)
# The library Qt's JPEG reader decodes with: whether a JPEG's scan data is whole shows only
# by decoding it (documents/PictureStructure.cpp).
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(POPPLER_QT5 REQUIRED IMPORTED_TARGET poppler-qt5)
find_package(X11 REQUIRED)
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)

set(KARVO_ORT_DIR ${CMAKE_SOURCE_DIR}/.deps/onnxruntime)
if(NOT EXISTS ${KARVO_ORT_DIR}/lib/libonnxruntime.so.1)
  message(FATAL_ERROR "ONNX Runtime missing: run scripts/setup.sh")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${KARVO_ORT_DIR}/lib/libonnxruntime.so.1
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${KARVO_ORT_DIR}/include)
# The program finds its runtime next to the build tree without LD_LIBRARY_PATH.
set(CMAKE_BUILD_RPATH ${KARVO_ORT_DIR}/lib)
set(CMAKE_INSTALL_RPATH ${KARVO_ORT_DIR}/lib)
