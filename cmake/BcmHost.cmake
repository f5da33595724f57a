# Board information for the Pi executable: the Raspberry Pi host support
# library (bcm_host) when it is installed, found through pkg-config or in its
# usual folders; otherwise our own reader of the device tree. Current Raspberry
# Pi OS releases no longer ship the library, so our reader is the usual case.
#
# halvory_bcm_host(<target>) links <target> with one of the two and says which.

option(HALVORY_BCM_HOST_LIBRARY
       "Use the Raspberry Pi's bcm_host library when it is installed" ON)

function(_halvory_find_bcm_host_library out_target out_location)
  set(${out_target} "" PARENT_SCOPE)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(BCM_HOST QUIET IMPORTED_TARGET bcm_host)
    if(BCM_HOST_FOUND)
      set(${out_target} PkgConfig::BCM_HOST PARENT_SCOPE)
      set(${out_location} "${BCM_HOST_LINK_LIBRARIES}" PARENT_SCOPE)
      return()
    endif()
  endif()
  # The legacy firmware packages put it in /opt/vc/lib, newer ones in the
  # multiarch folder, which find_library searches by itself.
  find_library(HALVORY_BCM_HOST_PATH bcm_host PATHS /opt/vc/lib)
  if(HALVORY_BCM_HOST_PATH)
    set(${out_target} "${HALVORY_BCM_HOST_PATH}" PARENT_SCOPE)
    set(${out_location} "${HALVORY_BCM_HOST_PATH}" PARENT_SCOPE)
  endif()
endfunction()

function(halvory_bcm_host target own_sources)
  set(library "")
  if(HALVORY_BCM_HOST_LIBRARY)
    _halvory_find_bcm_host_library(library location)
  endif()
  if(library)
    message(STATUS "bcm_host: the Raspberry Pi library at ${location}")
    target_link_libraries(${target} PUBLIC ${library})
    # /opt/vc/lib is not on the loader's path everywhere; the library's own
    # dependencies (vcos, vchiq) live beside it.
    foreach(path IN LISTS location)
      if(path MATCHES "^/opt/vc/")
        get_filename_component(folder "${path}" DIRECTORY)
        target_link_options(${target} INTERFACE "LINKER:-rpath,${folder}")
      endif()
    endforeach()
  else()
    message(STATUS "bcm_host: our own device-tree reader")
    target_sources(${target} PRIVATE ${own_sources})
  endif()
endfunction()
