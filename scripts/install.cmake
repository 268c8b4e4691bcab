# cmake -DBUILD=DIR -DPREFIX=DIR -DOUT=DIR -DMODE=stage|install|uninstall -P scripts/install.cmake
#
# Installs what the build folder BUILD holds into PREFIX (under $ENV{DESTDIR}),
# through the install script CMake wrote there, without building anything.
# Run through sudo, it writes nothing in BUILD, which stays its owner's:
# CMake's script would write its list of installed files there, so a copy of
# it writes that list into OUT, an empty folder of the caller's, instead.
# stage installs into OUT/stage, which fails where BUILD is not built, or not
# all of it; install then installs for real, and uninstall removes what the
# stage's list names from where install put it.
if(MODE STREQUAL "uninstall")
    file(STRINGS "${OUT}/install_manifest.txt" installed)
    foreach(file IN LISTS installed)
        if(EXISTS "$ENV{DESTDIR}${file}" OR IS_SYMLINK "$ENV{DESTDIR}${file}")
            message(STATUS "Removing: $ENV{DESTDIR}${file}")
            file(REMOVE "$ENV{DESTDIR}${file}")
        endif()
    endforeach()
    # The package's own documentation folders, where nothing else is left in them.
    set(doc "$ENV{DESTDIR}${PREFIX}/share/doc/stripview")
    foreach(folder "${doc}/examples" "${doc}/docs" "${doc}")
        file(GLOB left "${folder}/*" "${folder}/.*")
        if(IS_DIRECTORY "${folder}" AND NOT left)
            file(REMOVE_RECURSE "${folder}")
        endif()
    endforeach()
    return()
endif()

file(READ "${BUILD}/cmake_install.cmake" script)
string(REGEX REPLACE "file\\(WRITE \"[^\"]*/" "file(WRITE \"${OUT}/" own "${script}")
if(own STREQUAL script)
    message(FATAL_ERROR "${BUILD}/cmake_install.cmake writes no list of installed files: "
        "this CMake's install script is not the kind this script knows")
endif()
file(WRITE "${OUT}/cmake_install.cmake" "${own}")
set(CMAKE_INSTALL_PREFIX "${PREFIX}")
if(MODE STREQUAL "stage")
    set(ENV{DESTDIR} "${OUT}/stage")
endif()
include("${OUT}/cmake_install.cmake")
