# A cold build of every tree (plain, ASan, TSan) is what a clean checkout pays. Unity batches
# parse the standard, gtest and Qt headers once per batch instead of once per file; an
# incremental build recompiles the whole batch of a changed file, so it is off by default.
option(FARWEAVE_UNITY "Compile each target's sources in unity batches" OFF)
set(FARWEAVE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(FARWEAVE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${FARWEAVE_UNITY_BATCH})
endif()
