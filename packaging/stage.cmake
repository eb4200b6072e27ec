cmake_minimum_required(VERSION 3.25)
# Lays out the package's files under TZ_STAGE, relative to the installation
# prefix, named and filled from the program's identity (TZ_IDENTITY, written
# by package-identity from the compiled-in configuration), and writes the
# CPack settings and maintainer scripts of the package into TZ_PACKAGE_DIR.
#
# Run at build time: cmake -D... -P stage.cmake
include(${TZ_IDENTITY})
set(here ${CMAKE_CURRENT_LIST_DIR})

# The Debian package name: the product name in lower case, words joined by
# hyphens ("Tavrel Zil" -> "tavrel-zil").
string(TOLOWER "${TZ_PRODUCT_NAME}" TZ_PACKAGE_NAME)
string(REGEX REPLACE "[^a-z0-9.+]+" "-" TZ_PACKAGE_NAME "${TZ_PACKAGE_NAME}")
string(REGEX REPLACE "^-+|-+$" "" TZ_PACKAGE_NAME "${TZ_PACKAGE_NAME}")
set(TZ_SERVICE_UNIT ${TZ_PACKAGE_NAME}-version)
set(TZ_SERVICE_PROGRAM ${TZ_PREFIX}/libexec/${TZ_PACKAGE_NAME}/version-service)

file(REMOVE_RECURSE ${TZ_STAGE})

function(stage_program source target)
  get_filename_component(dir ${TZ_STAGE}/${target} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${source} ${TZ_STAGE}/${target})
  # An installed program carries no debugging information.
  execute_process(COMMAND ${TZ_STRIP} --strip-all ${TZ_STAGE}/${target} COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${TZ_STAGE}/${target} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

stage_program(${TZ_PROGRAM} bin/${TZ_EXECUTABLE})

configure_file(${here}/desktop-entry.in ${TZ_STAGE}/share/applications/${TZ_IDENTIFIER}.desktop @ONLY)
configure_file(${here}/metainfo.xml.in ${TZ_STAGE}/share/metainfo/${TZ_IDENTIFIER}.metainfo.xml @ONLY)

# Every PNG bundle icon goes into the hicolor theme at its own pixel size,
# read from the image's header rather than its file name.
set(sizes)
foreach(icon IN LISTS TZ_BUNDLE_ICONS)
  if(NOT icon MATCHES "\\.png$")
    continue()
  endif()
  file(READ ${TZ_SOURCE_DIR}/${icon} header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${header}" 0 8 width)
  string(SUBSTRING "${header}" 8 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT width EQUAL height)
    message(FATAL_ERROR "${icon} is ${width} x ${height}; theme icons are square")
  endif()
  if(width IN_LIST sizes)
    message(FATAL_ERROR "two bundle icons of ${width} pixels")
  endif()
  list(APPEND sizes ${width})
  file(MAKE_DIRECTORY ${TZ_STAGE}/share/icons/hicolor/${width}x${width}/apps)
  file(COPY_FILE ${TZ_SOURCE_DIR}/${icon}
       ${TZ_STAGE}/share/icons/hicolor/${width}x${width}/apps/${TZ_IDENTIFIER}.png)
endforeach()
if(NOT sizes)
  message(FATAL_ERROR "the configuration names no PNG bundle icon")
endif()

# The maintainer as the package names it: the maker, as the configuration
# calls it, with the build's contact address.
set(TZ_MAINTAINER "${TZ_AUTHORS} <${TZ_CONTACT}>")

# The package's version is the top entry of its changelog, the program's own
# version and the packaging's revision after it ("2.1.0-1").
file(STRINGS ${here}/changelog.in top LIMIT_COUNT 1)
if(NOT top MATCHES "^@TZ_PACKAGE_NAME@ \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "the changelog's first line names no version: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL TZ_VERSION)
  message(FATAL_ERROR "the changelog's newest entry is for ${CMAKE_MATCH_1}, the program is ${TZ_VERSION}")
endif()
set(TZ_DEBIAN_VERSION ${CMAKE_MATCH_1}-${CMAKE_MATCH_2})

# Compressed as Debian's documentation is: the most, and without a time
# stamp, so that the same sources make the same package.
function(stage_gzipped template target)
  configure_file(${here}/${template} ${TZ_PACKAGE_DIR}/gzip/${template} @ONLY)
  get_filename_component(dir ${TZ_STAGE}/${target} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND gzip -9n -c ${TZ_PACKAGE_DIR}/gzip/${template}
                  OUTPUT_FILE ${TZ_STAGE}/${target} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(doc share/doc/${TZ_PACKAGE_NAME})
stage_gzipped(changelog.in ${doc}/changelog.Debian.gz)
configure_file(${here}/copyright.in ${TZ_STAGE}/${doc}/copyright @ONLY)
configure_file(${here}/lintian-overrides.in ${TZ_STAGE}/share/lintian/overrides/${TZ_PACKAGE_NAME} @ONLY)

set(control)
set(TZ_MANUAL_SERVICE)
if(TZ_SERVICE)
  stage_program(${TZ_SERVICE} libexec/${TZ_PACKAGE_NAME}/version-service)
  # A system socket, one for every user of the PC; the maintainer scripts
  # enable and start it.
  set(units ${TZ_STAGE}/lib/systemd/system)
  configure_file(${here}/version-service.socket.in ${units}/${TZ_SERVICE_UNIT}.socket @ONLY)
  configure_file(${here}/version-service.service.in ${units}/${TZ_SERVICE_UNIT}.service @ONLY)
  foreach(script preinst postinst prerm postrm)
    configure_file(${here}/${script}.in ${TZ_PACKAGE_DIR}/control/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND control ${TZ_PACKAGE_DIR}/control/${script})
  endforeach()
  set(TZ_MANUAL_SERVICE ".PP
The package's own version service,
.IR ${TZ_SERVICE_PROGRAM} ,
answers it for every user of the PC; the system socket unit
.B ${TZ_SERVICE_UNIT}.socket
starts it on the first request.")
endif()
stage_gzipped(manual.1.in share/man/man1/${TZ_EXECUTABLE}.1.gz)

# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the package's identity.
file(WRITE ${TZ_PACKAGE_DIR}/cpack-identity.cmake
"set(CPACK_PACKAGE_NAME \"${TZ_PACKAGE_NAME}\")
set(CPACK_DEBIAN_PACKAGE_NAME \"${TZ_PACKAGE_NAME}\")
set(CPACK_PACKAGE_VERSION \"${TZ_VERSION}\")
set(CPACK_DEBIAN_PACKAGE_VERSION \"${TZ_DEBIAN_VERSION}\")
set(CPACK_PACKAGE_VENDOR \"${TZ_AUTHORS}\")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"${TZ_MAINTAINER}\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"${TZ_PRODUCT_NAME} - ${TZ_DESCRIPTION}\")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"${TZ_PRODUCT_NAME} rings a school's bells from one PC on a weekly timetable,\nwith break music and the ceremony sequence.\")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE \"${TZ_HOMEPAGE}\")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA \"${control}\")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
")
