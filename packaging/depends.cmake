# Read by cpack: the package's Depends line. SDL and SDL_image are named by
# hand so that either SDL 1.2 implementation satisfies them (the compat one
# provides libsdl1.2debian); what dpkg-shlibdeps says of the binary gives the
# C library and the C++ runtime.
set(runtime "")
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed to name the C and C++ runtime")
endif()
# dpkg-shlibdeps wants a debian/control beside it. A folder of its own in the
# build tree for each run: `make deb` and the package test share the tree.
execute_process(COMMAND mktemp -d "${CPACK_STRIPVIEW_BUILD_DIR}/shlibdeps.XXXXXX"
    OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
    message(FATAL_ERROR "Cannot make a work folder in ${CPACK_STRIPVIEW_BUILD_DIR}")
endif()
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "Source: stripview\n\nPackage: stripview\nArchitecture: any\n")
execute_process(COMMAND ${DPKG_SHLIBDEPS} --ignore-missing-info -O "${CPACK_STRIPVIEW_BINARY}"
    WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE shlibs ERROR_VARIABLE reason RESULT_VARIABLE result)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed on ${CPACK_STRIPVIEW_BINARY} (${result}): ${reason}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" shlibs "${shlibs}")
string(REPLACE "\n" "" shlibs "${shlibs}")
string(REPLACE ", " ";" shlibs "${shlibs}")
foreach(entry IN LISTS shlibs)
    if(entry MATCHES "^(libc6|libstdc\\+\\+6|libgcc-s1)[ (]")
        string(APPEND runtime ", ${entry}")
    endif()
endforeach()
if(NOT runtime MATCHES "libc6")
    message(FATAL_ERROR "dpkg-shlibdeps named no C library for ${CPACK_STRIPVIEW_BINARY}: ${shlibs}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl1.2debian (>= 1.2.15), libsdl-image1.2 (>= 1.2.12)${runtime}")
