# Run by cpack on its staging folder after the install rules and before the package is made
# (CPACK_PRE_BUILD_SCRIPTS of cmake/package.cmake): what Debian wants of a package beyond
# what `cmake --install` puts in place.
#   - the programs (stripped by CPack) without the sections .comment and .note, which
#     only name the compiler;
#   - the manual pages compressed with "gzip -9n" (every page of every section, so that a
#     page the install rules get later is compressed too);
#   - /usr/share/doc/quarvel with the copyright file and changelog.Debian.gz.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

function(gzip_9n file)
  execute_process(COMMAND gzip -9nf -- "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

file(GLOB programs "${root}/${CPACK_QUARVEL_BIN_DIR}/*")
foreach(program ${programs})
  file(READ "${program}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_QUARVEL_STRIP}" --remove-section=.comment --remove-section=.note -- "${program}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CPACK_QUARVEL_STRIP} ${program} failed")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE pages "${root}/${CPACK_QUARVEL_MAN_DIR}/*.[1-9]")
foreach(page ${pages})
  gzip_9n("${page}")
endforeach()

set(doc "${root}/${CPACK_QUARVEL_DOC_DIR}")
file(MAKE_DIRECTORY "${doc}")
get_filename_component(doc_parent "${doc}" DIRECTORY)
file(CHMOD "${doc_parent}" "${doc}" PERMISSIONS ${dir_mode})
file(COPY_FILE "${CPACK_QUARVEL_SOURCE_DIR}/package/copyright" "${doc}/copyright")
set(QUARVEL_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(QUARVEL_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
configure_file("${CPACK_QUARVEL_SOURCE_DIR}/package/changelog.Debian.in" "${doc}/changelog.Debian" @ONLY)
gzip_9n("${doc}/changelog.Debian")
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz" PERMISSIONS ${file_mode})
