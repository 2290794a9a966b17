# The simulated meter: defines the HID library's C API, so test binaries link it instead of
# hidapi. Plain C++ on purpose, so that the code under test sees nothing of Qt through it.
# Its own file, so that the fuzz targets, built without the tests, define the same library.
find_package(Threads REQUIRED)

add_library(simmeter STATIC ${CMAKE_CURRENT_LIST_DIR}/simmeter.cpp)
set_target_properties(simmeter PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_include_directories(simmeter PUBLIC
    ${CMAKE_CURRENT_LIST_DIR}
    ${HIDAPI_INCLUDE_DIRS}
)
target_link_libraries(simmeter PUBLIC Threads::Threads)
