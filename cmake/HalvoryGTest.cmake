# GoogleTest for the tests: the installed package on the build machine, or,
# when cross compiling (no target-architecture GoogleTest is installed), built
# from Debian's sources inside this build for the target. Either way the tests
# link GTest::gtest_main and GTest::gmock.

if(CMAKE_CROSSCOMPILING)
  set(_halvory_gtest_from_source_default ON)
else()
  set(_halvory_gtest_from_source_default OFF)
endif()
option(HALVORY_GTEST_FROM_SOURCE "Build GoogleTest from its sources inside this build"
       ${_halvory_gtest_from_source_default})
set(HALVORY_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources (Debian package googletest)")

if(HALVORY_GTEST_FROM_SOURCE)
  if(NOT EXISTS ${HALVORY_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${HALVORY_GTEST_SOURCE_DIR}: "
                        "install the Debian package googletest")
  endif()
  # Nothing of GoogleTest goes into an install tree or a package.
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK ON)
  add_subdirectory(${HALVORY_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
