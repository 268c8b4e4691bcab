# Writes the README as installed: what only a clone of the source can do
# (the spans between <!-- source --> and <!-- /source -->) is left out, and
# what only the installed copy says (between "<!-- installed" and
# "installed -->") is shown, with @DOCDIR@ as the folder it is installed in.
# Usage: cmake -DIN=README.md -DOUT=FILE -DDOCDIR=DIR -P installed-readme.cmake
cmake_minimum_required(VERSION 3.16)
file(READ "${IN}" text)

# cut(START END KEEP): every span from START to END removed, or with KEEP
# only the markers themselves.
function(cut start end keep)
    set(out "")
    string(LENGTH "${start}" startLength)
    string(LENGTH "${end}" endLength)
    while(TRUE)
        string(FIND "${text}" "${start}" at)
        if(at EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${text}" 0 ${at} before)
        math(EXPR inside "${at} + ${startLength}")
        string(SUBSTRING "${text}" ${inside} -1 rest)
        string(FIND "${rest}" "${end}" stop)
        if(stop EQUAL -1)
            message(FATAL_ERROR "${IN}: '${start}' without '${end}'")
        endif()
        string(SUBSTRING "${rest}" 0 ${stop} span)
        math(EXPR after "${stop} + ${endLength}")
        string(SUBSTRING "${rest}" ${after} -1 text)
        if(keep)
            string(APPEND out "${before}${span}")
        else()
            string(APPEND out "${before}")
        endif()
    endwhile()
    set(text "${out}${text}" PARENT_SCOPE)
endfunction()

cut("<!-- source -->" "<!-- /source -->" FALSE)
cut("<!-- installed\n" "installed -->\n" TRUE)
string(REPLACE "@DOCDIR@" "${DOCDIR}" text "${text}")
file(WRITE "${OUT}" "${text}")
