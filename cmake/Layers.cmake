# Each folder under src/ is a library, and a library sees only the headers of its own folder and
# of the libraries it links: its public include directory lies in the build tree and holds one
# link, <folder> -> src/<folder>. Includes keep the "folder/Header.h" form; one that reaches a
# folder the library does not link finds nothing and fails the build.
set(FARWEAVE_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# Gives target the public include directory that shows dir (a path) as name.
function(farweave_visible_folder target name dir)
  set(include_dir ${FARWEAVE_INCLUDE_ROOT}/${name})
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${dir} ${include_dir}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${include_dir})
endfunction()

# A static library of src/<folder>, named farweave_<folder>, linking the libraries after folder.
function(farweave_layer folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(farweave_${folder} STATIC ${sources})
  farweave_visible_folder(farweave_${folder} ${folder} ${PROJECT_SOURCE_DIR}/src/${folder})
  target_link_libraries(farweave_${folder} PUBLIC ${ARGN})
  farweave_warnings(farweave_${folder})
endfunction()
