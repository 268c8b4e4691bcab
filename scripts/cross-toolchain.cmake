# Cross-building for another of Debian's architectures with its cross
# compiler, against that architecture's libraries installed beside this
# machine's own (multiarch): STRIPVIEW_CROSS is its triplet, as
# aarch64-linux-gnu. The programs built run through qemu's user mode.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${STRIPVIEW_CROSS}")
set(CMAKE_C_COMPILER ${STRIPVIEW_CROSS}-gcc)
set(CMAKE_CXX_COMPILER ${STRIPVIEW_CROSS}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${STRIPVIEW_CROSS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STRIPVIEW_CROSS)
