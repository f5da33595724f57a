# Cross build for arm-linux-gnueabihf with Debian's cross compiler
# (g++-arm-linux-gnueabihf); the tests run under qemu-user (qemu-arm), on the target's
# loader and C library from Debian's multiarch packages (debian-cross.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HALVORY_TARGET_TRIPLET arm-linux-gnueabihf)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
