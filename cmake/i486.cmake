# The program as the 32-bit i486 build it is written for: every file of the
# program and its tests compiled for a 486 (no MMX, no SSE outside the
# kernels chosen at run time), linked against Debian's i386 libraries.
#
#   cmake -S . -B build32 -DCMAKE_TOOLCHAIN_FILE=cmake/i486.cmake
#
# scripts/setup32.sh installs the i386 packages and builds so into build32/.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i486)
# The 486's floating point keeps intermediates in 80 bits: each stored value
# is rounded to its type as on the native build, so that what the tools draw
# (the icon) comes out the same.
set(CMAKE_C_FLAGS_INIT "-m32 -march=i486 -ffloat-store")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i486 -ffloat-store")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
# Libraries, headers and packages from the i386 tree only; the build's tools from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# A 486 has no eight-byte compare-and-exchange: the window's 64-bit atomics
# go through the compiler's atomic library.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")
