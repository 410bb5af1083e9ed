# Fails when the game's entry includes a header of a library that only the renderer, the world or
# the sound layer may use: the compiler's dependency list of the entry names every header it read.
#   cmake -DDEPENDENCIES=<main.cpp.o.d> -P EntryIncludes.cmake
file(READ "${DEPENDENCIES}" dependencies)
foreach(library assimp bullet lua5.4 AL)
  if(dependencies MATCHES "/${library}/")
    message(FATAL_ERROR "the game's entry reads headers of ${library}")
  endif()
endforeach()
message(STATUS "the game's entry reads no header of assimp, bullet, lua5.4 or AL")
