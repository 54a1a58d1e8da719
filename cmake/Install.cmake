# Installs the programs like any Linux program, and packs them as a Debian package:
#   cmake --install build [--prefix /usr]      cd build && cpack -G DEB
# A program installs only where its target is built (the desktop program only with the GUI),
# and the metrics exporter only once it exists.
include(GNUInstallDirs)

set(FARWEAVE_APP_ID com.keltro.farweave.monitor)
# The package, the manual pages and the AppStream release carry the product version as the
# programs show it (FARWEAVE_PRODUCT_VERSION); Debian reads its zero-padded field as a number.
set(FARWEAVE_RELEASE_DATE 2026-12-16)
set(FARWEAVE_PACKAGE_MAINTAINER "Farweave developers <farweave@example.com>"
    CACHE STRING "Maintainer of the Debian package")
set(linux_dir ${PROJECT_SOURCE_DIR}/resources/linux)
set(generated_dir ${PROJECT_BINARY_DIR}/install)
find_program(FARWEAVE_GZIP gzip REQUIRED)

set(FARWEAVE_INSTALLED_PROGRAMS "")
foreach(program farweave-monitor farweave-console farweave-broker-sim farweave-exporter)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND FARWEAVE_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

if(TARGET farweave-monitor)
  install(FILES ${linux_dir}/${FARWEAVE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/app.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${FARWEAVE_APP_ID}.svg)
  configure_file(${linux_dir}/${FARWEAVE_APP_ID}.metainfo.xml.in
                 ${generated_dir}/${FARWEAVE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${generated_dir}/${FARWEAVE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
if(TARGET farweave-exporter)
  install(FILES ${linux_dir}/farweave-exporter.service
                ${PROJECT_SOURCE_DIR}/deploy/prometheus/farweave-rules.yml
                ${PROJECT_SOURCE_DIR}/deploy/prometheus/farweave-rules.test.yml
                ${PROJECT_SOURCE_DIR}/deploy/prometheus/farweave-exporter-web.yml
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
install(FILES ${linux_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A native package's changelog; its one entry names the release.
execute_process(COMMAND date -R -u -d ${FARWEAVE_RELEASE_DATE}
                OUTPUT_VARIABLE FARWEAVE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${linux_dir}/changelog.in ${generated_dir}/changelog @ONLY)
execute_process(COMMAND ${FARWEAVE_GZIP} -9nf ${generated_dir}/changelog)
install(FILES ${generated_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages, compressed as Debian wants them: the desktop program's is written by hand, the
# others are made by help2man from each program's --help, with the extra sections of its .h2m.
find_program(FARWEAVE_HELP2MAN help2man)
set(FARWEAVE_MAN_PAGES "")
function(farweave_man_page program)
  set(output ${generated_dir}/${program}.1.gz)
  if(ARGN)
    if(NOT FARWEAVE_HELP2MAN)
      return()
    endif()
    set(include ${linux_dir}/${program}.h2m)
    set(how -DPROGRAM=$<TARGET_FILE:${program}> -DHELP2MAN=${FARWEAVE_HELP2MAN}
            "-DNAME=${ARGN}" -DINCLUDE=${include})
    set(depends ${program} ${include})
  else()
    set(how -DPAGE=${linux_dir}/${program}.1)
    set(depends ${linux_dir}/${program}.1)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DVERSION=${FARWEAVE_PRODUCT_VERSION}"
            -DDATE=${FARWEAVE_RELEASE_DATE} -DGZIP=${FARWEAVE_GZIP} ${how}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Manual page of ${program}" VERBATIM)
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(FARWEAVE_MAN_PAGES ${FARWEAVE_MAN_PAGES} ${output} PARENT_SCOPE)
endfunction()

if(TARGET farweave-monitor)
  farweave_man_page(farweave-monitor)
endif()
if(TARGET farweave-console)
  farweave_man_page(farweave-console "console front end of the Keltro Farweave Broker Monitor")
endif()
if(TARGET farweave-broker-sim)
  farweave_man_page(farweave-broker-sim "simulator of a Keltro Farweave Broker, for tests")
endif()
if(TARGET farweave-exporter)
  farweave_man_page(farweave-exporter "Prometheus metrics of Keltro Farweave Brokers")
endif()
if(FARWEAVE_MAN_PAGES)
  add_custom_target(farweave_man_pages ALL DEPENDS ${FARWEAVE_MAN_PAGES})
endif()
if(NOT FARWEAVE_HELP2MAN)
  message(STATUS "help2man not found: the console and simulator are installed without manual pages")
endif()

# The Debian package. dpkg-shlibdeps finds the libraries the programs link.
set(CPACK_PACKAGE_NAME farweave)
set(CPACK_PACKAGE_VENDOR Keltro)
set(CPACK_PACKAGE_VERSION ${FARWEAVE_PRODUCT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor of the Keltro Farweave Broker")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FARWEAVE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Watches and steers a Keltro Farweave Broker: its clients, the debug
messages it pushes, its periodic and asynchronous processes.

The package holds the desktop program farweave-monitor (when built with the
GUI), the console front end farweave-console (tables, JSON, a JSON-lines
stream), the broker simulator farweave-broker-sim and, when built, the
metrics exporter farweave-exporter.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET farweave-monitor)
  # Qt's platform plugins: without them the desktop program cannot open a window.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
