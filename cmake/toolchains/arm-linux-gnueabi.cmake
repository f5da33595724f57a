# Cross build for arm-linux-gnueabi (Debian's armel: ARMv5TE in ARM state,
# soft-float calling convention) with Debian's cross compiler
# (g++-arm-linux-gnueabi), run under qemu-arm on its ARM1176 model, the
# processor of the Pi 1, Zero and Zero W. No package is built from it:
# scripts/cross-test armv6 uses it to run every test on an ARMv6, which
# Debian's armhf libraries (ARMv7 with Thumb-2) cannot do, while armel's run
# there. Our code is compiled as for armhf, for ARMv6 with VFPv2 in ARM state
# (cmake/Arm32.cmake); only float arguments are passed differently, in core
# registers (softfp) as armel's libraries expect.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HALVORY_TARGET_TRIPLET arm-linux-gnueabi)
set(HALVORY_QEMU_CPU arm1176)
# Debian has no armel libraries installed as multiarch packages here: the
# tests run on the cross tree's loader and C library.
set(HALVORY_QEMU_LD_PREFIX /usr/arm-linux-gnueabi)
set(CMAKE_C_FLAGS_INIT "-mfloat-abi=softfp")
set(CMAKE_CXX_FLAGS_INIT "-mfloat-abi=softfp")

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
