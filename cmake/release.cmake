# What the release zip holds besides the programs (bw_ship): the user's part
# of the README as README.txt with Windows line endings, the license and the
# change log. All go to the install component "release";
# scripts/pack_release.py packs it as release/package-name.txt says.
set(BW_USER_README ${CMAKE_BINARY_DIR}/release/README.txt)
add_custom_command(
  OUTPUT ${BW_USER_README}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/resources/make_readme_txt.py
          ${PROJECT_SOURCE_DIR}/README.md ${BW_USER_README}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/resources/make_readme_txt.py
  COMMENT "Writing README.txt for the release")
add_custom_target(bw_user_readme ALL DEPENDS ${BW_USER_README})

install(FILES ${BW_USER_README} ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . COMPONENT release)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT release)

if(BW_ARCH STREQUAL "x86")
  set(bw_platform win32)
else()
  set(bw_platform win64)
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release/package-name.txt
     CONTENT "${PROJECT_NAME}-${PROJECT_VERSION}-${bw_platform}\n")
