# What `cmake --install` puts in place and `make package` (CPack) packs as a Debian package.

# Man pages and the package's documents, compressed as Debian wants them. The man pages get
# the version from project(), as the programs do.
set(docs)
foreach(page eurochip.1 eurochip-sim.1)
  set(versioned ${PROJECT_BINARY_DIR}/man/${page})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${versioned} @ONLY)
  set(gz ${versioned}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -9n -c ${versioned} > ${gz}
    DEPENDS ${versioned}
    VERBATIM)
  list(APPEND docs ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The packaged version is the changelog's newest entry: a new version needs its entry.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^eurochip \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its newest entry is not version ${PROJECT_VERSION}")
endif()
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
list(APPEND docs ${changelog})
add_custom_target(eurochip_docs ALL DEPENDS ${docs})
install(FILES ${changelog} ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME eurochip)
set(CPACK_PACKAGE_VENDOR "the eurochip developers")
set(CPACK_PACKAGE_CONTACT "eurochip maintainers <maintainers@eurochip.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read a Eurochip telephone chip card on the parallel port")
set(CPACK_PACKAGE_DESCRIPTION
    "eurochip reads the 128 bits of a Eurochip telephone chip card in an adapter on\n"
    "a PC parallel port (LPT1, 0x378) and prints them as a listing of 0s and 1s.\n"
    "eurochip-sim runs the unmodified program on a simulated port and card, and\n"
    "EUROCHIP.COM (in /usr/share/eurochip) is the same read-out for MS-DOS.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
