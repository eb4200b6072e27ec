# Builds the web application and compiles its output into a target: every
# asset Brotli-compressed as read-only data, with the table of URL paths and
# the script hashes of the content-security policy. Nothing of the user
# interface is read from disk at run time.

# Quality 11 takes about half a minute for the main module on every change
# of the web sources; a lower value gives quicker builds while the interface
# is being worked on, at the cost of a larger executable.
set(TZ_ASSET_QUALITY 11 CACHE STRING "Brotli quality (0-11) of the embedded web assets")

find_program(TZ_NODE node REQUIRED)
find_program(TZ_NPM npm REQUIRED)

# Every input of the web build: the files under ui/ except the installed
# packages, the default output folder and the tests beside the code (the
# bundle never contains them), and the files of public/, copied as they are.
# The globs are checked again on every build, so a new source file is seen.
function(tz_web_sources out_var)
  set(ui_dir ${CMAKE_SOURCE_DIR}/ui)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${ui_dir}/*)
  set(sources)
  foreach(entry ${entries})
    get_filename_component(name ${entry} NAME)
    if(name STREQUAL "node_modules" OR name STREQUAL "dist")
      continue()
    endif()
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${entry}/*)
      list(APPEND sources ${nested})
    else()
      list(APPEND sources ${entry})
    endif()
  endforeach()
  list(FILTER sources EXCLUDE REGEX "\\.test\\.ts$")
  file(GLOB_RECURSE public CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/public/*)
  list(APPEND sources ${public})
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

function(tz_embed_assets target)
  tz_web_sources(web_sources)
  # The web build writes into this build folder rather than ui/dist, so two
  # build folders (or two people building in one tree) never overwrite each
  # other's output halfway through.
  set(dist_dir ${CMAKE_CURRENT_BINARY_DIR}/web-dist)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded-assets)
  set(generated ${out_dir}/assets.S ${out_dir}/embedded_assets.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E env
      API_DOMAIN=${API_DOMAIN} MAKER_SITE_URL=${MAKER_SITE_URL} PARTNER_SITE_URL=${PARTNER_SITE_URL}
      ${TZ_NPM} run --silent build -- --outDir ${dist_dir} --emptyOutDir --logLevel warn
    COMMAND ${TZ_NODE} ${CMAKE_SOURCE_DIR}/tools/embed-assets.mjs
      --quality=${TZ_ASSET_QUALITY} ${dist_dir} ${out_dir}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${web_sources} ${CMAKE_SOURCE_DIR}/tools/embed-assets.mjs
    COMMENT "Building the web application and embedding its assets"
    VERBATIM)
  # The rule belongs to a target of its own: attached to the library alone it
  # would wait for every library that one links, though the web build needs
  # none of them.
  add_custom_target(${target}_web_assets DEPENDS ${generated})
  add_dependencies(${target} ${target}_web_assets)
  target_sources(${target} PRIVATE ${generated})
endfunction()
