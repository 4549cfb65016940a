# Run as: cmake -DCONFIG=<build type> -P require_release.cmake
# A release is packed from a Release build only: a Debug build's programs
# are larger, slower and keep their symbols.
if(NOT CONFIG STREQUAL "Release")
  message(FATAL_ERROR "release_zip packs a Release build only, and this build is \"${CONFIG}\": "
    "configure a build folder with -DCMAKE_BUILD_TYPE=Release and build release_zip there.")
endif()
