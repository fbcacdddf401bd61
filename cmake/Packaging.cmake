# Installation and the Debian package (scripts/package builds it with ORVANE_PACKAGE=ON).
include(GNUInstallDirs)

install(TARGETS orvane-bridge paper-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(ORVANE_BUILD_APP)
  install(TARGETS orvane-bridge-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

option(ORVANE_PACKAGE "Install the menu entry, icons, man pages, user unit and package files" OFF)
if(NOT ORVANE_PACKAGE)
  return()
endif()
if(NOT ORVANE_BUILD_APP)
  message(FATAL_ERROR "The package carries the desktop app: configure with ORVANE_BUILD_APP=ON")
endif()

# The date of this version, beside project(VERSION): the package's changelog and the AppStream
# release carry it.
set(ORVANE_RELEASE_DATE 2026-12-15)

set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(gen ${CMAKE_BINARY_DIR}/packaging)
set(app_id com.orvane.Bridge)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/orvane-bridge)

# Man pages and the changelog, compressed as Debian wants them: gzip -9n, no name or time
# stamp, so the package is the same from one build to the next.
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND date -u -R -d "${ORVANE_RELEASE_DATE}"
                OUTPUT_VARIABLE ORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(compressed)
foreach(page orvane-bridge orvane-bridge-app paper-gateway)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${pkg}/man/${page}.1 ${gen}/man/${page}.1 @ONLY)
  list(APPEND compressed ${gen}/man/${page}.1)
endforeach()
configure_file(${pkg}/changelog.in ${gen}/changelog @ONLY)
list(APPEND compressed ${gen}/changelog)
set(gz_files)
foreach(file ${compressed})
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${GZIP} -9nkf ${file}
                     DEPENDS ${file} VERBATIM)
  list(APPEND gz_files ${file}.gz)
endforeach()

# The icon: the SVG, and PNGs of the usual sizes drawn from it.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_sizes 16 24 32 48 64 128 256)
set(png_files)
foreach(size ${icon_sizes})
  set(png ${gen}/icons/${size}/${app_id}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                             ${pkg}/icons/${app_id}.svg
                     DEPENDS ${pkg}/icons/${app_id}.svg VERBATIM)
  list(APPEND png_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(package_files ALL DEPENDS ${gz_files} ${png_files})

configure_file(${pkg}/${app_id}.metainfo.xml.in ${gen}/${app_id}.metainfo.xml @ONLY)

install(FILES ${pkg}/icons/${app_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${gen}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg}/orvane-bridge.service DESTINATION lib/systemd/user)
install(FILES ${gen}/man/orvane-bridge.1.gz ${gen}/man/orvane-bridge-app.1.gz
              ${gen}/man/paper-gateway.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg}/copyright ${gen}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-bridge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane <bridge@orvane.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "carries out the Orvane service's trades through IB Gateway or TWS")
# The synopsis is the summary above; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvane Bridge runs beside IB Gateway or Trader Workstation on the trader's
own computer. It places the trades that the Orvane service's bots decide
through the TWS API, reports every fill and close with its commission,
survives restarts, sends heartbeats, streams one-minute bars and keeps
option chains, IV rank and earnings dates for the bots.

The package holds the desktop window (orvane-bridge-app, in the menu as
Orvane Bridge), the headless bridge (orvane-bridge) with a systemd user
unit, and paper-gateway, a paper-trading stand-in for IB Gateway.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvane.com)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bridge speaks HTTPS: the certificates to check the service's against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
