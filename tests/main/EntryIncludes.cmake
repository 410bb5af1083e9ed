# Fails when the game's entry reaches past the renderer's and the world's faces: when it includes
# more than one header of the renderer or of the world, or reads a header of a library that only
# they, the sound layer or the window may use (the compiler's dependency list of the entry names
# every header it read).
#   cmake -DENTRY=<main.cpp> -DDEPENDENCIES=<main.cpp.o.d> -P EntryIncludes.cmake
file(STRINGS "${ENTRY}" entryIncludes REGEX "^#include ")
foreach(floor render world)
  set(floorIncludes ${entryIncludes})
  list(FILTER floorIncludes INCLUDE REGEX "\"${floor}/")
  list(LENGTH floorIncludes count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "the game's entry includes ${count} headers of ${floor}/, not its one face: ${floorIncludes}")
  endif()
endforeach()
file(READ "${DEPENDENCIES}" dependencies)
foreach(library assimp bullet lua5.4 AL vulkan GLFW)
  if(dependencies MATCHES "/${library}/")
    message(FATAL_ERROR "the game's entry reads headers of ${library}")
  endif()
endforeach()
message(STATUS "the game's entry sees one face of the renderer and one of the world, and reads no "
               "header of assimp, bullet, lua5.4, AL, vulkan or GLFW")
