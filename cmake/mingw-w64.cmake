# Cross build for 64-bit Windows with Debian's mingw-w64, in its POSIX thread model: the
# compilers are chosen by their full names, so that std::thread and std::mutex work whatever
# the machine's alternatives say.
#
# METER_WINDOWS_PREFIX names the folder of the Windows libraries (Qt, hidapi, zlib,
# libxlsxwriter) that scripts/build-windows-deps makes; without it only the compiler's own
# Windows headers and libraries are found, which is what those libraries' own builds need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(METER_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${METER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${METER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${METER_MINGW_TRIPLET}-windres)

if(NOT METER_WINDOWS_PREFIX AND DEFINED ENV{METER_WINDOWS_PREFIX})
    set(METER_WINDOWS_PREFIX "$ENV{METER_WINDOWS_PREFIX}")
endif()
# try_compile runs this file again in a project of its own, which needs the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES METER_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${METER_MINGW_TRIPLET} ${METER_WINDOWS_PREFIX})
# Build tools (Qt's moc, rcc, uic, lrelease) run here; libraries, headers and packages come only
# from the Windows folders.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows libraries' own files and nothing of this machine's.
if(METER_WINDOWS_PREFIX)
    set(ENV{PKG_CONFIG_LIBDIR} "${METER_WINDOWS_PREFIX}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
