# What cmake --install puts where. The program and its check are for the
# administrator and go into sbin, the simulated board's programs (when built)
# into bin; the settings file and light script into /etc/halvory, where the
# service finds them from its argv[0], /etc/halvory/halvory. That folder is
# absolute on purpose: the unit names it. Stage with DESTDIR:
#   DESTDIR=/tmp/stage cmake --install build --prefix /usr

include(GNUInstallDirs)
set(HALVORY_ETC_DIR /etc/halvory)
set(_halvory_packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS halvory RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
if(TARGET halvory-sim)
  install(TARGETS halvory-sim halvory-check-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
endif()

# The settings file and the light script are the user's once installed: a
# later cmake --install keeps them (the package marks them as conffiles).
foreach(file halvory.conf halvory.sh)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}${HALVORY_ETC_DIR}/${file}\")
      message(STATUS \"Keeping: \$ENV{DESTDIR}${HALVORY_ETC_DIR}/${file}\")
    else()
      file(INSTALL DESTINATION \"${HALVORY_ETC_DIR}\" TYPE FILE USE_SOURCE_PERMISSIONS
           FILES \"${_halvory_packaging}/${file}\")
    endif()
  ")
endforeach()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/light-scripts/mqtt.sh
                 ${PROJECT_SOURCE_DIR}/examples/light-scripts/relay.sh
                 ${PROJECT_SOURCE_DIR}/examples/light-scripts/smart-plug.sh
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/light-scripts/mqtt.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The optional real-time drop-in for the unit; the administrator copies it.
install(FILES ${_halvory_packaging}/realtime.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The command socket's protocol, for clients other than halvory-light.
install(FILES ${PROJECT_SOURCE_DIR}/docs/commands.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages of what is installed (the packages take theirs through
# dh_installman instead: debian/*.manpages). halvory-mqtt's comes with the
# program, in mqtt/.
install(FILES ${PROJECT_SOURCE_DIR}/man/halvory.8 ${PROJECT_SOURCE_DIR}/man/halvory-check.8
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/man/halvory.conf.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
if(TARGET halvory-sim)
  install(FILES ${PROJECT_SOURCE_DIR}/man/halvory-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # One page for both simulated programs, as the package links it.
  install(CODE "
    file(CREATE_LINK halvory-sim.1
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/halvory-check-sim.1\" SYMBOLIC)
  ")
endif()

# The unit's folder: <prefix>/lib/systemd/system unless given. Debian 12's
# packages keep their units in /lib/systemd/system, where its debhelper finds
# them; the package build sets that.
set(HALVORY_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Folder of the systemd unit (empty: <prefix>/lib/systemd/system)")

# The Debian package ships the README compressed, as README.md.gz, and its
# unit must name that file.
set(HALVORY_README_SUFFIX "" CACHE STRING
    "What the packaging appends to the installed README's name (Debian: .gz)")

# The unit names the program and the README by their installed paths, which
# are known only at install time (cmake --install --prefix, or the package's
# /usr).
install(CODE "
  set(unit_dir \"${HALVORY_SYSTEMD_UNIT_DIR}\")
  if(NOT unit_dir)
    set(unit_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  endif()
  file(READ \"${_halvory_packaging}/halvory.service\" unit)
  string(REPLACE \"/usr/sbin/halvory\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/halvory\"
         unit \"\${unit}\")
  string(REPLACE \"/usr/libexec/halvory\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/halvory\"
         unit \"\${unit}\")
  string(REPLACE \"file:///usr/share/doc/halvory/README.md\"
         \"file://\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/README.md${HALVORY_README_SUFFIX}\"
         unit \"\${unit}\")
  string(REPLACE \"/usr/libexec/halvory\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/halvory\"
         unit \"\${unit}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/packaging/halvory.service\" \"\${unit}\")
  file(INSTALL DESTINATION \"\${unit_dir}\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/packaging/halvory.service\")
")

# ---- The kernel way's service ------------------------------------------------------
# Its two helpers, its two drop-ins and the generator that links them into
# halvory.service's drop-ins at boot where the controller takes that way. The
# drop-ins and the generator name the helpers' and the drop-ins' installed
# folders, known only at install time, like the unit.
install(TARGETS halvory-backend halvory-pwm-link halvory-ir-off
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/halvory)
# The unit's word after a start-up failure (ExecStopPost=).
install(PROGRAMS ${_halvory_packaging}/halvory-start-failed DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/halvory)
set(HALVORY_SYSTEMD_GENERATOR_DIR "" CACHE PATH
    "Folder of the systemd generator (empty: <prefix>/lib/systemd/system-generators)")
install(CODE "
  set(generator_dir \"${HALVORY_SYSTEMD_GENERATOR_DIR}\")
  if(NOT generator_dir)
    set(generator_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system-generators\")
  endif()
  set(libexec \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/halvory\")
  set(share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/halvory\")
  foreach(file kernel-way.conf kernel-way-user.conf halvory-generator)
    file(READ \"${_halvory_packaging}/\${file}\" text)
    string(REPLACE \"/usr/libexec/halvory\" \"\${libexec}\" text \"\${text}\")
    string(REPLACE \"/usr/share/halvory\" \"\${share}\" text \"\${text}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/packaging/\${file}\" \"\${text}\")
  endforeach()
  file(INSTALL DESTINATION \"\${share}\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/packaging/kernel-way.conf\"
             \"${PROJECT_BINARY_DIR}/packaging/kernel-way-user.conf\")
  file(INSTALL DESTINATION \"\${generator_dir}\" TYPE PROGRAM
       FILES \"${PROJECT_BINARY_DIR}/packaging/halvory-generator\")
")
