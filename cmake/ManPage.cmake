# Makes one compressed manual page (cmake -P): from PROGRAM's --help with help2man and the
# extra sections in INCLUDE, or, without PROGRAM, from the hand-written PAGE.
#   -DOUTPUT=<name>.1.gz -DVERSION=<text> -DDATE=<YYYY-MM-DD> [-DPROGRAM=<file> -DHELP2MAN=<file> -DNAME=<what it is>
#   -DINCLUDE=<file.h2m>] [-DPAGE=<file.1>] -DGZIP=<file>
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
if(PROGRAM)
  execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 "--name=${NAME}" "--version-string=${VERSION}"
            "--include=${INCLUDE}" "--output=${page}" ${PROGRAM}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${status}")
  endif()
else()
  set(FARWEAVE_PRODUCT_VERSION "${VERSION}")
  set(FARWEAVE_RELEASE_DATE "${DATE}")
  configure_file(${PAGE} ${page} @ONLY)
endif()
# -n: no name or time in the header, so the same page compresses to the same bytes.
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
