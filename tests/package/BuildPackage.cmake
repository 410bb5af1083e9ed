# Makes the Debian package from the build tree's install rules into a folder of its own, emptied
# first, so that the package tests find exactly one .deb there. The game must be built.
#   cmake -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DFOLDER=<folder> -P BuildPackage.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${CPACK}" -G DEB --config "${CONFIG}" -B "${FOLDER}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result})")
endif()
file(GLOB packages "${FOLDER}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack wrote ${count} packages into ${FOLDER}, not one")
endif()
message(STATUS "package: ${packages}")
