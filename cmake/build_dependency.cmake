# Builds and installs one of the dependencies that are built from their
# verified sources (scripts/bootstrap unpacks them and runs this once):
#   cmake -DNAME=sdl3|mbedtls -DPLATFORM=linux|windows -DSOURCE=<dir>
#         -DBUILD=<dir> -DPREFIX=<dir> -P cmake/build_dependency.cmake
# Each build's settings are here, once. Its logs are BUILD/<step>.log; a
# failing step ends with that log's name.
foreach(variable NAME PLATFORM SOURCE BUILD PREFIX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "build_dependency: ${variable} is not set")
  endif()
endforeach()

set(common -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${PREFIX} -DCMAKE_INSTALL_LIBDIR=lib)
if(PLATFORM STREQUAL windows)
  list(APPEND common -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
endif()

if(NAME STREQUAL sdl3 AND PLATFORM STREQUAL linux)
  # Shared (the tests interpose on it) and static; gamepads, X11 for its
  # hidden window, the offscreen and dummy drivers for no display at all.
  set(options -DSDL_SHARED=ON -DSDL_STATIC=ON
    -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_AUDIO=OFF
    -DSDL_RENDER=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF -DSDL_HAPTIC=OFF
    -DSDL_POWER=OFF -DSDL_SENSOR=OFF -DSDL_DIALOG=OFF
    -DSDL_VIDEO=ON -DSDL_X11=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON
    -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF
    -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_HIDAPI_JOYSTICK=ON -DSDL_VIRTUAL_JOYSTICK=ON
    -DSDL_HIDAPI_LIBUSB=OFF -DSDL_LIBUDEV=ON)
elseif(NAME STREQUAL sdl3 AND PLATFORM STREQUAL windows)
  # Static, linked into the programs. Render and GPU stay off: the source
  # package lacks their shader headers.
  set(options -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF
    -DSDL_VIDEO=ON -DSDL_JOYSTICK=ON -DSDL_HAPTIC=ON -DSDL_SENSOR=ON -DSDL_HIDAPI=ON
    -DSDL_HIDAPI_JOYSTICK=ON -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_XINPUT=ON -DSDL_DIRECTX=ON
    -DSDL_RENDER=OFF -DSDL_GPU=OFF -DSDL_AUDIO=OFF -DSDL_CAMERA=OFF -DSDL_DIALOG=OFF -DSDL_POWER=OFF
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF)
elseif(NAME STREQUAL mbedtls AND PLATFORM STREQUAL windows)
  # mongoose's TLS on Windows: the static libraries, nothing else.
  set(options -DENABLE_PROGRAMS=OFF -DENABLE_TESTING=OFF -DMBEDTLS_FATAL_WARNINGS=OFF
    -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON)
else()
  message(FATAL_ERROR "build_dependency: no build of ${NAME} for ${PLATFORM}")
endif()

file(MAKE_DIRECTORY ${BUILD})
function(step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE ${BUILD}/${name}.log ERROR_FILE ${BUILD}/${name}.log)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NAME} for ${PLATFORM}: ${name} failed (log: ${BUILD}/${name}.log)")
  endif()
endfunction()
step(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD}/tree ${common} ${options})
step(build ${CMAKE_COMMAND} --build ${BUILD}/tree)
step(install ${CMAKE_COMMAND} --install ${BUILD}/tree)
