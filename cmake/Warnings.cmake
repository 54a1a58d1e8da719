# Our own targets build warning-free; third-party code is not held to it.
function(farweave_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
