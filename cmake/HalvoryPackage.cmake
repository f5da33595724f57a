# The Debian package, built by CPack from the install rules:
#   cpack --config <build>/CPackConfig.cmake -B <out>
# The package's architecture follows the target, so a cross build gives an
# arm64 or armhf package.

set(HALVORY_PACKAGE_MAINTAINER "Halvory developers <halvory@localhost>"
    CACHE STRING "The package's Maintainer field")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(_halvory_deb_arch arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(_halvory_deb_arch armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(_halvory_deb_arch amd64)
else()
  set(_halvory_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvory)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${HALVORY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended light controller for the Raspberry Pi")
set(CPACK_PACKAGE_DESCRIPTION
    "Switches a light on motion in the dark, keeps it on while someone is close\n"
    "(infrared proximity) and off a settable time after the last trigger. Runs\n"
    "as a systemd service; a light script lets other equipment follow the light.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# The package's files live under /usr and /etc; DESTDIR staging keeps the
# absolute /etc/halvory in place and makes the unit see the prefix /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_halvory_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps cannot see a cross target's libraries, so the dependencies
# are named: the C library with 64-bit time on 32-bit ARM (2.34), and the
# C++ run-time that g++ links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gpiod, mosquitto-clients, curl, i2c-tools")

# conffiles: an upgrade never overwrites the settings or the light script.
set(_halvory_control ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${_halvory_control}/conffiles ${_halvory_control}/postinst ${_halvory_control}/prerm
    ${_halvory_control}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
