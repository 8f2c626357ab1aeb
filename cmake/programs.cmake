# Icon, version resource and manifest of the programs, and the programs themselves.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(BW_ICON ${CMAKE_BINARY_DIR}/resources/brindlewave.ico)
add_custom_command(
  OUTPUT ${BW_ICON}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/resources/make_icon.py ${BW_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/make_icon.py
  COMMENT "Drawing the application icon")
add_custom_target(bw_icon DEPENDS ${BW_ICON})

# The product version string: the project version, and in a git checkout the
# commit it was built from. Looked up at every build, so a new commit shows
# without a new configure; the header changes (and programs relink) only when
# the string does.
set(BW_VERSION_HEADER ${CMAKE_BINARY_DIR}/resources/product_version.h)
add_custom_target(bw_product_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${BW_VERSION_HEADER} -P ${PROJECT_SOURCE_DIR}/cmake/product_version.cmake
  BYPRODUCTS ${BW_VERSION_HEADER}
  COMMENT "Looking up the source revision")

# bw_add_resources(target DESCRIPTION text [HALYARD_ASSEMBLY])
# Embeds the application icon, a version resource and the program manifest
# (asInvoker; with HALYARD_ASSEMBLY also the platform Halyard assembly).
function(bw_add_resources target)
  cmake_parse_arguments(A "HALYARD_ASSEMBLY" "DESCRIPTION" "" ${ARGN})
  set(BW_PROGRAM_NAME ${target})
  set(BW_PROGRAM_DESCRIPTION "${A_DESCRIPTION}")
  set(BW_DEPENDENCY "")
  if(A_HALYARD_ASSEMBLY)
    file(READ ${PROJECT_SOURCE_DIR}/resources/halyard-dependency.xml.in BW_DEPENDENCY)
    string(CONFIGURE "${BW_DEPENDENCY}" BW_DEPENDENCY @ONLY)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/resources/${target})
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.manifest.in ${dir}/${target}.manifest @ONLY)
  set(BW_MANIFEST_FILE ${dir}/${target}.manifest)
  set(BW_ICON_FILE ${BW_ICON})
  configure_file(${PROJECT_SOURCE_DIR}/resources/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${BW_ICON};${dir}/${target}.manifest;${BW_VERSION_HEADER}")
  add_dependencies(${target} bw_icon bw_product_version)
endfunction()

# bw_ship(target): the program goes into the release zip (install component
# "release", at the top of the zip).
function(bw_ship target)
  install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT release)
endfunction()

# bw_add_shipped_program(name DESCRIPTION text SOURCES files... LIBS libs...
#                        [HALYARD_ASSEMBLY] [WINDOWLESS])
# One shipped console program (WINDOWLESS: the same in the GUI subsystem,
# which gets no console window; it still has the standard handles its caller
# passes): its sources and libraries, with the icon, version resource and
# manifest of every Brindlewave program. It ships in the release.
function(bw_add_shipped_program name)
  cmake_parse_arguments(A "HALYARD_ASSEMBLY;WINDOWLESS" "DESCRIPTION" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_WINDOWLESS)
    set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE TRUE)  # -mwindows, entry point main all the same
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_options(${name} PRIVATE ${BW_WARNINGS})
  if(A_HALYARD_ASSEMBLY)
    bw_add_resources(${name} DESCRIPTION "${A_DESCRIPTION}" HALYARD_ASSEMBLY)
  else()
    bw_add_resources(${name} DESCRIPTION "${A_DESCRIPTION}")
  endif()
  bw_ship(${name})
endfunction()

# bw_add_program(name DESCRIPTION text LIBS libs... [HALYARD_ASSEMBLY])
# One command runner: the shared front end's entry point linked with an
# implementation of the nine Halyard operations, as a console program and as
# its windowless twin "<name>w" (as pythonw is to python), for callers that
# have no console and must not get a console window.
function(bw_add_program name)
  cmake_parse_arguments(A "HALYARD_ASSEMBLY" "DESCRIPTION" "LIBS" ${ARGN})
  set(assembly)
  if(A_HALYARD_ASSEMBLY)
    set(assembly HALYARD_ASSEMBLY)
  endif()
  bw_add_shipped_program(${name} DESCRIPTION "${A_DESCRIPTION}"
    SOURCES ${PROJECT_SOURCE_DIR}/frontend/main.cpp
    LIBS bw_hub bw_frontend bw_no_dialogs ${A_LIBS}
    ${assembly})
  bw_add_shipped_program(${name}w DESCRIPTION "${A_DESCRIPTION} (windowless)"
    SOURCES ${PROJECT_SOURCE_DIR}/frontend/main.cpp
    LIBS bw_hub bw_frontend bw_no_dialogs ${A_LIBS}
    ${assembly} WINDOWLESS)
  # --help and --version name the program and its product version.
  foreach(program ${name} ${name}w)
    target_compile_definitions(${program} PRIVATE BW_PROGRAM_NAME="${program}")
    target_include_directories(${program} PRIVATE ${CMAKE_BINARY_DIR}/resources)
  endforeach()
  # The twin prints nothing of its own on standard error (a refusal).
  target_compile_definitions(${name}w PRIVATE BW_WINDOWLESS)
endfunction()
