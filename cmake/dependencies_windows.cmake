# Windows x86-64, cross-built with mingw-w64: mongoose over mbedTLS and
# Winsock, libuiohook's Windows backend (low-level hooks), and SDL3 as a
# static library, so that the programs need no DLL beside them.
set(MbedTLS_DIR "${CV_MBEDTLS_PREFIX}/lib/cmake/MbedTLS")
find_package(MbedTLS 3.6 REQUIRED CONFIG)
target_compile_definitions(cv_mongoose PUBLIC MG_TLS=MG_TLS_MBED)
target_link_libraries(cv_mongoose PUBLIC MbedTLS::mbedtls MbedTLS::mbedx509 MbedTLS::mbedcrypto ws2_32 bcrypt
  advapi32 crypt32)

file(GLOB CV_UIOHOOK_SOURCES "${CV_UIOHOOK_DIR}/src/windows/*.c")
add_library(cv_uiohook STATIC "${CV_UIOHOOK_DIR}/src/logger.c" ${CV_UIOHOOK_SOURCES})
set_target_properties(cv_uiohook PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
target_include_directories(cv_uiohook SYSTEM PUBLIC "${CV_UIOHOOK_DIR}/include")
target_include_directories(cv_uiohook PRIVATE "${CV_UIOHOOK_DIR}/src" "${CV_UIOHOOK_DIR}/src/windows")
target_compile_options(cv_uiohook PRIVATE -w)
target_link_libraries(cv_uiohook PUBLIC user32 advapi32 shell32)
# The run's timer tick (src/control/timer_period_windows.cpp).
set(CV_PLATFORM_LIBRARIES winmm)

set(SDL3_DIR "${CV_SDL3_PREFIX}/lib/cmake/SDL3")
find_package(SDL3 3.2 REQUIRED CONFIG COMPONENTS SDL3-static)
add_library(cv_sdl3 INTERFACE)
target_link_libraries(cv_sdl3 INTERFACE SDL3::SDL3-static)
