# A cold build of every tree (plain, ASan, TSan) is what a clean checkout pays. Unity batches
# parse the standard, gtest and Qt headers once per batch instead of once per file; an
# incremental build recompiles the whole batch of a changed file, so it is off by default.
option(FARWEAVE_UNITY "Compile each target's sources in unity batches" OFF)
set(FARWEAVE_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")
if(FARWEAVE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${FARWEAVE_UNITY_BATCH})
endif()

# gold links the larger test programs in a fraction of the default linker's time.
set(FARWEAVE_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(FARWEAVE_LINKER)
  add_link_options(-fuse-ld=${FARWEAVE_LINKER})
endif()
