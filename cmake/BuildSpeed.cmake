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

# velto_unity_build(<target>): the target's files compiled six at a time, so that the headers they share
# (the standard library, fmt, JSON, the test framework, our own) are parsed once per batch instead of
# once per file. The X11 headers define macros (None, Always, Bool...) that would break the files after
# them in a batch: a file that includes them is compiled alone.
function(velto_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$" AND EXISTS ${source})
      file(STRINGS ${source} x11_includes REGEX "^#include <X11/")
      if(x11_includes)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  # A type in a file's anonymous namespace is fine in a batch: the batch is not a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
