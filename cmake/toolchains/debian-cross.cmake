# The common part of the Debian cross toolchains: HALVORY_TARGET_TRIPLET names
# the target (aarch64-linux-gnu, arm-linux-gnueabihf).
set(CMAKE_C_COMPILER ${HALVORY_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HALVORY_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${HALVORY_TARGET_TRIPLET})

# Target libraries and headers come from the cross tree and the multiarch
# folders (/usr/lib/TRIPLET, where the target's libmosquitto-dev and
# libsystemd-dev put theirs), never from the build machine's own
# /usr/lib/ARCH; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HALVORY_TARGET_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks only at the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/${HALVORY_TARGET_TRIPLET}/pkgconfig:/usr/${HALVORY_TARGET_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(_halvory_qemu qemu-aarch64)
else()
  set(_halvory_qemu qemu-arm)
endif()
# The tests run on the target's loader and C library as Debian's multiarch
# packages install them (libc6:ARCH, which the target's libmosquitto brings):
# qemu's library prefix is the root folder. The cross compiler's own copies
# under /usr/TRIPLET are for linking only; a loader from there would load the
# multiarch C library through the system's library cache, and forked
# programs would crash. HALVORY_QEMU_LD_PREFIX, where a toolchain sets it,
# names another tree.
if(NOT HALVORY_QEMU_LD_PREFIX)
  set(HALVORY_QEMU_LD_PREFIX /)
endif()
# HALVORY_QEMU_CPU, where a toolchain sets it, names the processor that qemu
# models instead of its default, which has every feature of the architecture.
if(HALVORY_QEMU_CPU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_halvory_qemu} -cpu ${HALVORY_QEMU_CPU} -L ${HALVORY_QEMU_LD_PREFIX})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_halvory_qemu} -L ${HALVORY_QEMU_LD_PREFIX})
endif()
