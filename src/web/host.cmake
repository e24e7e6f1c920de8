# The host build's side of the web viewer: the web tree built once as an external project (its own
# Emscripten toolchain, ccache as launcher), its two files gzipped and put into the program's read-only
# data as the viewer build the interactive-viewer export writes into its pages.
#
#   emcmake cmake (web tree) -> tarvekpp-web.js, tarvekpp-web_bg.wasm -> gzip -9 -n
#     -> viewer_builtin.cpp (.incbin) -> tarvek_viewer_builtin, linked by tarvek_engine
#
# Without TARVEK_WEB_VIEWER (by default in the headless and checked trees) the resources are empty and the export
# reports the built-in build as damaged (it decompresses to nothing).

if(TARVEK_PARTS MATCHES "^(headless|checked)$")
  set(_web_default OFF)
else()
  set(_web_default ON)
endif()
option(TARVEK_WEB_VIEWER "Build the web viewer with Emscripten and embed it for the viewer export" ${_web_default})
include(ProcessorCount)
ProcessorCount(_cores)
if(_cores LESS 1)
  set(_cores 1)
endif()
set(TARVEK_WEB_JOBS ${_cores} CACHE STRING "Parallel jobs of the web tree's build")
set(TARVEK_WEB_THIRD_PARTY /var/cache/tarvek/web-src CACHE PATH
    "Folder holding the zlib, utf8proc, polyclipping and fmt source trees of the web build")

set(_builtin ${CMAKE_CURRENT_BINARY_DIR}/viewer_builtin.cpp)
if(NOT TARVEK_WEB_VIEWER)
  file(WRITE ${_builtin}.tmp
       "// Built without the web viewer (TARVEK_WEB_VIEWER off).\n"
       "#include \"engine/viewer_builtin.h\"\n"
       "namespace tarvek::engine {\n"
       "std::string_view builtin_viewer_glue() { return {}; }\n"
       "std::string_view builtin_viewer_wasm() { return {}; }\n"
       "} // namespace tarvek::engine\n")
  file(COPY_FILE ${_builtin}.tmp ${_builtin} ONLY_IF_DIFFERENT)
  add_library(tarvek_viewer_none STATIC ${_builtin})
  target_include_directories(tarvek_viewer_none PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tarvek_engine PRIVATE tarvek_viewer_none)
  return()
endif()

find_program(TARVEK_EMCMAKE emcmake)
find_program(TARVEK_EMCC emcc)
if(NOT TARVEK_EMCMAKE OR NOT TARVEK_EMCC)
  message(FATAL_ERROR "The web viewer built into the program needs Emscripten (emcc, emcmake; Debian's "
                      "package emscripten, which scripts/setup.sh installs). Configure with "
                      "-DTARVEK_WEB_VIEWER=OFF to build without it: the viewer export then reports the "
                      "build missing.")
endif()
foreach(_src zlib utf8proc libpolyclipping fmtlib)
  file(GLOB _found LIST_DIRECTORIES true ${TARVEK_WEB_THIRD_PARTY}/${_src}-*)
  if(NOT _found)
    message(FATAL_ERROR "The web viewer needs the ${_src} sources in ${TARVEK_WEB_THIRD_PARTY} "
                        "(scripts/setup.sh fetches them), or configure with -DTARVEK_WEB_VIEWER=OFF.")
  endif()
endforeach()

set(_web ${CMAKE_CURRENT_BINARY_DIR}/tree)
set(_launcher)
if(CCACHE_PROGRAM)
  set(_launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
include(ExternalProject)
# Always run: the inner build decides what is out of date (a no-op when nothing changed).
ExternalProject_Add(tarvek_web_tree
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${_web}
  CONFIGURE_COMMAND ${TARVEK_EMCMAKE} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G Ninja ${_launcher}
                    -DTARVEK_WEB_THIRD_PARTY=${TARVEK_WEB_THIRD_PARTY}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j ${TARVEK_WEB_JOBS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  BUILD_BYPRODUCTS ${_web}/viewer/tarvekpp-web.js ${_web}/viewer/tarvekpp-web_bg.wasm)

set(_glue_gz ${CMAKE_CURRENT_BINARY_DIR}/tarvekpp-web.js.gz)
set(_wasm_gz ${CMAKE_CURRENT_BINARY_DIR}/tarvekpp-web_bg.wasm.gz)
find_program(TARVEK_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${_glue_gz} ${_wasm_gz}
  COMMAND ${TARVEK_GZIP} -9 -n -c ${_web}/viewer/tarvekpp-web.js > ${_glue_gz}
  COMMAND ${TARVEK_GZIP} -9 -n -c ${_web}/viewer/tarvekpp-web_bg.wasm > ${_wasm_gz}
  DEPENDS ${_web}/viewer/tarvekpp-web.js ${_web}/viewer/tarvekpp-web_bg.wasm tarvek_web_tree
  COMMENT "Compressing the web viewer"
  VERBATIM)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/viewer_builtin.cpp.in ${_builtin} @ONLY)
add_library(tarvek_viewer_builtin STATIC ${_builtin})
target_include_directories(tarvek_viewer_builtin PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_source_files_properties(${_builtin} PROPERTIES OBJECT_DEPENDS "${_glue_gz};${_wasm_gz}")
target_link_libraries(tarvek_engine PRIVATE tarvek_viewer_builtin)
set(TARVEK_WEB_VIEWER_DIR ${_web}/viewer PARENT_SCOPE)
