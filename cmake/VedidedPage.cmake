# Builds the page (v1/) into v1/dist with npm when its sources change, then embeds v1/dist into a
# generated C++ source (VEDIDED_EMBEDDED_ASSETS_CPP). Without node_modules an existing v1/dist is
# taken as it is.
set(page_dir ${CMAKE_SOURCE_DIR}/v1)
set(page_out ${page_dir}/dist/index.html)

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC)

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
  ${page_dir}/src/*.ts ${page_dir}/src/*.tsx ${page_dir}/src/*.css ${page_dir}/src/*.md
  ${page_dir}/src/*.svg
  ${page_dir}/public/*)
list(FILTER page_sources EXCLUDE REGEX "\\.test\\.tsx?$")
set(page_config ${page_dir}/index.html ${page_dir}/package.json ${page_dir}/vite.config.ts
  ${page_dir}/tsconfig.json)

find_program(NPM_EXECUTABLE npm)
if(VEDIDED_BUILD_PAGE AND NPM_EXECUTABLE AND EXISTS ${page_dir}/node_modules)
  add_custom_command(
    OUTPUT ${page_out}
    COMMAND ${CMAKE_COMMAND} -E env VEDIDED_PRODUCT_HEADER=${VEDIDED_PRODUCT_HEADER}
            ${NPM_EXECUTABLE} run --silent build
    WORKING_DIRECTORY ${page_dir}
    DEPENDS ${page_sources} ${page_config} ${VEDIDED_PRODUCT_HEADER}
    COMMENT "Building the page (v1/dist)"
    VERBATIM)
elseif(NOT EXISTS ${page_out})
  add_custom_command(
    OUTPUT ${page_out}
    COMMAND ${CMAKE_COMMAND} -E echo "v1/dist is missing: run scripts/install-deps.sh (npm ci)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The page alone, so that the test command can build and time it as a phase of its own.
add_custom_target(vedided_page DEPENDS ${page_out})

set(VEDIDED_EMBEDDED_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets_data.cpp)
add_custom_command(
  OUTPUT ${VEDIDED_EMBEDDED_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_assets ${VEDIDED_EMBEDDED_ASSETS_CPP} ${page_dir}/dist
  DEPENDS embed_assets ${page_out}
  COMMENT "Embedding the page"
  VERBATIM)
