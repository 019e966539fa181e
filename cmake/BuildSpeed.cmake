# What makes a build of the whole tree (four of them in CI) cheaper without changing what it builds.

# ccache when it is installed, unless the configure line names another launcher. The precompiled
# headers are cacheable only with these sloppiness settings. Paths are hashed relative to the source
# tree, so two build folders beside each other (the suite's and the package test's) share objects.
find_program(VELTO_CCACHE ccache)
if(VELTO_CCACHE)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
          "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
          "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" ${VELTO_CCACHE})
    endif()
  endforeach()
endif()

# lld links the test programs, each carrying the desktop libraries and debug info, several times faster
# than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VELTO_HAVE_LLD)
if(VELTO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
