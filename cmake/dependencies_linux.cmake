# Linux with X11: mongoose over OpenSSL, libuiohook's X11 backend, and SDL3
# as a shared library (tests interpose on it).
find_package(OpenSSL 3 REQUIRED)
target_compile_definitions(cv_mongoose PUBLIC MG_TLS=MG_TLS_OPENSSL MG_ENABLE_CUSTOM_RANDOM=1)
# Its random bytes come from getrandom(2), not from opening /dev/urandom for
# every frame sent.
target_sources(cv_mongoose PRIVATE ${PROJECT_SOURCE_DIR}/src/net/mongoose_random_linux.cpp)
target_link_libraries(cv_mongoose PUBLIC OpenSSL::SSL OpenSSL::Crypto cv_base)

# libuiohook: the X11 sources, with XTest.
find_package(X11 REQUIRED)
file(GLOB CV_UIOHOOK_SOURCES "${CV_UIOHOOK_DIR}/src/x11/*.c")
add_library(cv_uiohook STATIC "${CV_UIOHOOK_DIR}/src/logger.c" ${CV_UIOHOOK_SOURCES})
target_include_directories(cv_uiohook SYSTEM PUBLIC "${CV_UIOHOOK_DIR}/include")
target_include_directories(cv_uiohook PRIVATE "${CV_UIOHOOK_DIR}/src" "${CV_UIOHOOK_DIR}/src/x11")
# USE_EVDEV: every current X server (Xorg, Xvfb, XWayland) numbers its keys
# the evdev way; without it arrows, Alt and other keys are misread.
target_compile_definitions(cv_uiohook PRIVATE USE_XTEST USE_EVDEV)
target_compile_options(cv_uiohook PRIVATE -w)
target_link_libraries(cv_uiohook PUBLIC X11::X11 X11::Xtst Threads::Threads)
# The library's display connections are opened through the program's
# __wrap_XOpenDisplay, which keeps the loss of the display from ending the
# process, its one atom name is read through __wrap_XGetAtomName, which
# never gives it the null it does not check for, and a broken connection is
# not closed (src/capture/display_loss_linux.cpp).
target_link_options(cv_uiohook INTERFACE -Wl,--wrap=XOpenDisplay -Wl,--wrap=XGetAtomName -Wl,--wrap=XCloseDisplay)

# SDL3: the system's, or the copy bootstrap built into its cache.
if(CV_SDL3_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH "${CV_SDL3_PREFIX}")
endif()
find_package(SDL3 3.2 REQUIRED CONFIG COMPONENTS SDL3-shared)
add_library(cv_sdl3 INTERFACE)
target_link_libraries(cv_sdl3 INTERFACE SDL3::SDL3-shared)
# The copy bootstrap built is found in its cache from the build tree, and
# from the private library directory once installed (cmake/package_linux.cmake).
if(CV_SDL3_PREFIX)
  set(CMAKE_BUILD_RPATH "${CV_SDL3_PREFIX}/lib")
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CV_PRIVATE_LIBDIR}")
endif()

# The input devices, read through libinput, with xkbcommon for the keyboard
# layout and sd-bus for logind's lock state.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CV_DEVICE_LIBS REQUIRED IMPORTED_TARGET libinput xkbcommon libudev libsystemd)
# The input helper (cv-input-helper) needs udev alone.
pkg_check_modules(CV_UDEV REQUIRED IMPORTED_TARGET libudev)
set(CV_PLATFORM_LIBRARIES ${CMAKE_DL_LIBS} X11::Xi)  # XInput 2: the raw motion
# The hook library's header, for code that builds its events without it.
add_library(cv_uiohook_headers INTERFACE)
target_include_directories(cv_uiohook_headers SYSTEM INTERFACE "${CV_UIOHOOK_DIR}/include")
