# Sourced by the build scripts: makes sure the Debian packages they need are
# installed. As root it installs the missing ones; otherwise it prints the one
# apt-get line to run and stops.

missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            printf '%s\n' "$package"
    done
}

ensure_packages() {
    local missing
    missing=$(missing_packages "$@" | tr '\n' ' ')
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y $missing" >&2
        exit 1
    fi
    echo "Installing Debian packages: $missing"
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt_get install -y --no-install-recommends $missing ||
        { apt_get update && DEBIAN_FRONTEND=noninteractive apt_get install -y --no-install-recommends $missing; }
}

# apt-get that waits up to ten minutes for another apt or dpkg (an unattended
# upgrade at boot, a second build) instead of failing at once on its lock.
apt_get() {
    apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# What every build of the project needs on a PC or a Pi.
BUILD_PACKAGES="cmake ninja-build g++ pkg-config"
TEST_PACKAGES="libgtest-dev libgmock-dev googletest strace"

# halvory-timeline draws with Debian's Python and matplotlib; its tests read
# the simulated board's waveforms with sigrok-cli and GTKWave's vcd2fst, and
# check its man page with man.
TIMELINE_PACKAGES="python3-matplotlib"
TEST_PACKAGES="$TEST_PACKAGES $TIMELINE_PACKAGES sigrok-cli gtkwave man-db"

# What scripts/fuzz needs: clang with its libFuzzer and sanitizer run-times,
# and llvm-symbolizer for readable reports.
FUZZ_PACKAGES="clang libclang-rt-dev llvm"

# The light script tests: a real Mosquitto broker, its clients, a test CA.
TEST_PACKAGES+=" mosquitto mosquitto-clients openssl python3"

# halvory-timeline's tests make real journal files with systemd-journal-remote
# and print them with journalctl.
TEST_PACKAGES+=" systemd-journal-remote"

# What scripts/package-test needs: the unit's check, Debian's package tools,
# lintian, and autopkgtest for the packages' own tests.
PACKAGE_TEST_PACKAGES="systemd dpkg binutils dpkg-dev debhelper lintian man-db autopkgtest"

# The kernel way's service test (ctest) runs systemd-analyze.
TEST_PACKAGES+=" systemd"

# scripts/kernel-test: Debian's kernel source and what building it takes, the
# emulator, and busybox for the VM's initramfs.
KERNEL_TEST_PACKAGES="linux-source-6.1 make gcc bc bison flex libelf-dev xz-utils qemu-system-x86 busybox-static strace"

# halvory-mqtt: libmosquitto and sd-journal.
BUILD_PACKAGES+=" libmosquitto-dev libsystemd-dev"

# A cross build of halvory-mqtt links the target's own libmosquitto and
# libsystemd: Debian's packages of that architecture, installed beside the
# build machine's (multiarch). They bring the target's C and C++ libraries
# and its loader, which the cross tests' qemu-user then runs the programs
# with (scripts/cross-test).
cross_library_packages() {
    printf '%s ' "libmosquitto-dev:$1" "libsystemd-dev:$1" "libstdc++6:$1"
}

# ensure_architecture ARCH: dpkg takes packages of ARCH (a Debian
# architecture: arm64, armhf).
ensure_architecture() {
    [ "$1" = "$(dpkg --print-architecture)" ] && return 0
    dpkg --print-foreign-architectures | grep -qx "$1" && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "The build needs $1 packages. Add the architecture with:" >&2
        echo "  sudo dpkg --add-architecture $1 && sudo apt-get update" >&2
        exit 1
    fi
    echo "Adding the architecture $1 to dpkg"
    dpkg --add-architecture "$1"
    apt-get update
}
