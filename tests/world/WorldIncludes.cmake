# Fails when a source of the world reads a Vulkan header, the framework's or the game's Vulkan
# set-up: the compiler's dependency list of each of the world's objects names every header it
# read.
#   cmake -DDEPENDENCIES=<the world library's object folder> -P WorldIncludes.cmake
file(GLOB dependencyFiles "${DEPENDENCIES}/*.o.d")
list(LENGTH dependencyFiles count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} dependency lists of the world's objects in ${DEPENDENCIES}")
endif()
foreach(dependencyFile ${dependencyFiles})
  file(READ "${dependencyFile}" dependencies)
  foreach(header "/vulkan/" "/kel.h" "KEL_VK_Library/")
    if(dependencies MATCHES "${header}")
      message(FATAL_ERROR "${dependencyFile} reads a header matching ${header}")
    endif()
  endforeach()
endforeach()
message(STATUS "none of the world's ${count} sources reads a Vulkan header")
