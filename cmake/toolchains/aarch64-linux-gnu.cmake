# Cross build for aarch64-linux-gnu with Debian's cross compiler
# (g++-aarch64-linux-gnu); the tests run under qemu-user (qemu-aarch64), on the target's
# loader and C library from Debian's multiarch packages (debian-cross.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HALVORY_TARGET_TRIPLET aarch64-linux-gnu)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
