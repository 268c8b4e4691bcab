# cmake -DBUILD=DIR -DPREFIX=DIR -DOUT=DIR [-DUNINSTALL=yes] -P scripts/install.cmake
#
# Installs what the build folder BUILD holds into PREFIX (under $ENV{DESTDIR}),
# through the install script CMake wrote there, without building anything;
# with UNINSTALL, removes what that install puts down. Run through sudo, it
# writes nothing in BUILD, which stays its owner's: CMake's script would
# write its list of installed files there, so a copy of it writes that list
# into OUT, an empty folder of the caller's, instead.
file(READ "${BUILD}/cmake_install.cmake" script)
string(REGEX REPLACE "file\\(WRITE \"[^\"]*/" "file(WRITE \"${OUT}/" own "${script}")
if(own STREQUAL script)
    message(FATAL_ERROR "${BUILD}/cmake_install.cmake writes no list of installed files: "
        "this CMake's install script is not the kind this script knows")
endif()
file(WRITE "${OUT}/cmake_install.cmake" "${own}")
set(CMAKE_INSTALL_PREFIX "${PREFIX}")

if(NOT UNINSTALL)
    include("${OUT}/cmake_install.cmake")
    return()
endif()

# What the install would put down, found by installing into OUT, removed
# from where it went.
set(destdir "$ENV{DESTDIR}")
set(ENV{DESTDIR} "${OUT}/stage")
include("${OUT}/cmake_install.cmake")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(EXISTS "${destdir}${file}" OR IS_SYMLINK "${destdir}${file}")
        message(STATUS "Removing: ${destdir}${file}")
        file(REMOVE "${destdir}${file}")
    endif()
endforeach()
# The package's own documentation folders, where nothing else is left in them.
set(doc "${destdir}${PREFIX}/share/doc/stripview")
foreach(folder "${doc}/examples" "${doc}/docs" "${doc}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
        file(REMOVE_RECURSE "${folder}")
    endif()
endforeach()
