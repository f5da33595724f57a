# What cmake --install puts where. The program goes into bin; its settings
# file and light script into /etc/halvory, where the service finds them from
# its argv[0], /etc/halvory/halvory. That folder is absolute on purpose: the
# unit names it. Stage with DESTDIR:
#   DESTDIR=/tmp/stage cmake --install build --prefix /usr

include(GNUInstallDirs)
set(HALVORY_ETC_DIR /etc/halvory)
set(_halvory_packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS halvory RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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

# The unit's folder: <prefix>/lib/systemd/system unless given. Debian 12's
# packages keep their units in /lib/systemd/system, where its debhelper finds
# them; the package build sets that.
set(HALVORY_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Folder of the systemd unit (empty: <prefix>/lib/systemd/system)")

# The unit names the program by its installed path, which is known only at
# install time (cmake --install --prefix, or the package's /usr).
install(CODE "
  set(unit_dir \"${HALVORY_SYSTEMD_UNIT_DIR}\")
  if(NOT unit_dir)
    set(unit_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  endif()
  file(READ \"${_halvory_packaging}/halvory.service\" unit)
  string(REPLACE \"/usr/bin/halvory\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halvory\"
         unit \"\${unit}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/packaging/halvory.service\" \"\${unit}\")
  file(INSTALL DESTINATION \"\${unit_dir}\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/packaging/halvory.service\")
")
