# What the release zip holds besides the programs (bw_ship): the user's part
# of the README as README.txt and the change log as CHANGELOG.txt (plain
# text, 79 columns), the license, a sample Halyard.cfg, the private
# assembly manifest for a copy of Halyard.dll beside brindlewave-dll, and
# the Python module brindlewave.py. All go
# to the install component "release"; scripts/pack_release.py packs it as
# release/package-name.txt says and gives every text file Windows line
# endings.
set(BW_USER_README ${CMAKE_BINARY_DIR}/release/README.txt)
set(BW_CHANGELOG_TXT ${CMAKE_BINARY_DIR}/release/CHANGELOG.txt)
add_custom_command(
  OUTPUT ${BW_USER_README}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/resources/make_readme_txt.py
          ${PROJECT_SOURCE_DIR}/README.md ${BW_USER_README}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/resources/make_readme_txt.py
  COMMENT "Writing README.txt for the release")
add_custom_command(
  OUTPUT ${BW_CHANGELOG_TXT}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/resources/make_readme_txt.py --whole
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${BW_CHANGELOG_TXT}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/resources/make_readme_txt.py
  COMMENT "Writing CHANGELOG.txt for the release")
add_custom_target(bw_user_readme ALL DEPENDS ${BW_USER_README} ${BW_CHANGELOG_TXT})

# The assembly identity that brindlewave-dll's own manifest names.
set(BW_SAMPLE_MANIFEST ${CMAKE_BINARY_DIR}/release/Stratowind.Halyard.manifest)
configure_file(${PROJECT_SOURCE_DIR}/resources/Stratowind.Halyard.manifest.in ${BW_SAMPLE_MANIFEST} @ONLY)

install(FILES ${BW_USER_README} ${BW_CHANGELOG_TXT} ${PROJECT_SOURCE_DIR}/resources/Halyard.cfg ${BW_SAMPLE_MANIFEST}
        DESTINATION . COMPONENT release)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT release)
# The Python module for a hub or a session.
install(FILES ${PROJECT_SOURCE_DIR}/python/brindlewave.py DESTINATION . COMPONENT release)

if(BW_ARCH STREQUAL "x86")
  set(bw_platform win32)
else()
  set(bw_platform win64)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release/package-name.txt
     CONTENT "${PROJECT_NAME}-${PROJECT_VERSION}-${bw_platform}\n")
