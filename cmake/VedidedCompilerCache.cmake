# Compiles through ccache when it is installed (VEDIDED_CCACHE=OFF turns it off). The cache lives
# outside the checkout (ccache's own default folder, or CCACHE_DIR), and its settings make one
# checkout's objects usable by another on the same machine: paths beneath the checkout are hashed
# relative to it, the build folder itself is not hashed, and the precompiled headers are accepted
# (their defines and time macros are taken as the compiler gives them).
option(VEDIDED_CCACHE "Compile through ccache when it is installed" ON)
if(NOT VEDIDED_CCACHE OR CMAKE_C_COMPILER_LAUNCHER OR CMAKE_CXX_COMPILER_LAUNCHER)
  return()
endif()
find_program(VEDIDED_CCACHE_PROGRAM ccache)
find_program(VEDIDED_ENV_PROGRAM env)
if(NOT VEDIDED_CCACHE_PROGRAM OR NOT VEDIDED_ENV_PROGRAM)
  return()
endif()
set(vedided_ccache_launcher
  ${VEDIDED_ENV_PROGRAM}
  CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
  CCACHE_NOHASHDIR=1
  CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  ${VEDIDED_CCACHE_PROGRAM})
set(CMAKE_C_COMPILER_LAUNCHER ${vedided_ccache_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${vedided_ccache_launcher})
message(STATUS "Compiler cache: ${VEDIDED_CCACHE_PROGRAM}")
