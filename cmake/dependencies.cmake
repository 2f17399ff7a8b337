# The three libraries cv_client is built on, as scripts/bootstrap provides
# them, with the platform's part in dependencies_<platform>.cmake: threads,
# mongoose's TLS backend and system libraries, libuiohook's sources for the
# platform, and how SDL3 is linked.
find_package(Threads REQUIRED)

# mongoose: a single C file. IPv6: a name such as localhost may resolve to
# ::1 first. Buffers grow in steps of MG_IO_SIZE, each step a copy of the
# whole buffer: its default of 512 bytes makes taking in a 3 MB message cost
# half a second of CPU (6000 copies), 64 KiB steps make it a few milliseconds.
add_library(cv_mongoose STATIC "${CV_MONGOOSE_DIR}/mongoose.c")
target_include_directories(cv_mongoose SYSTEM PUBLIC "${CV_MONGOOSE_DIR}")
target_compile_definitions(cv_mongoose PUBLIC MG_ENABLE_IPV6=1 MG_IO_SIZE=65536)
target_compile_options(cv_mongoose PRIVATE -w)
# Its clock is the programs' own 64-bit monotonic clock (on Windows it would
# be the 32-bit GetTickCount, which wraps after 49.7 days of uptime).
target_compile_definitions(cv_mongoose PUBLIC MG_ENABLE_CUSTOM_MILLIS=1)
target_sources(cv_mongoose PRIVATE ${PROJECT_SOURCE_DIR}/src/net/mongoose_clock.cpp)
target_link_libraries(cv_mongoose PUBLIC cv_base)

include(${CMAKE_CURRENT_LIST_DIR}/dependencies_${CV_PLATFORM}.cmake)
