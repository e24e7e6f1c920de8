# One library per src/<area>: every .cpp below the folder belongs to it, so adding a file needs no
# CMake edit. Dependencies are declared explicitly by each area's CMakeLists.
function(tarvek_add_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    # A new area before its first source file: keep the target so dependants link.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "// empty library\n")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TARVEK_LIBRARY_OPTIONS})
endfunction()
