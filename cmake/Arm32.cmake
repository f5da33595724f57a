# The 32-bit ARM build runs on every Raspberry Pi, the Pi 1, Zero and Zero W
# among them: their ARM1176 is an ARMv6 with VFPv2 and no Thumb-2, and
# Raspberry Pi OS's 32-bit system is built for exactly that. Debian's armhf
# compiler defaults to ARMv7 with Thumb-2 and VFPv3, which those boards
# cannot run, so our own code is compiled for ARMv6 in ARM state with VFPv2
# whatever the compiler's default. The float calling convention stays the
# toolchain's (hard for armhf). ARMv6 code runs unchanged on the later
# boards' 32-bit systems.
option(HALVORY_ARMV6 "On 32-bit ARM, compile for ARMv6 with VFPv2 in ARM state" ON)
if(HALVORY_ARMV6 AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)")
  add_compile_options(-marm -march=armv6 -mfpu=vfp)
endif()
