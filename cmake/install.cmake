# Installation: the programs to bin, their manual pages to share/man/man1, the sample files
# to share/quarvel, the DOS programs QUARVEL.COM and GTUSERNU.COM to share/quarvel/dos; and
# quarvel-setup, which makes a BBS's installation folder from them.
#
# The build tree has the same layout (bin/, share/quarvel/ and share/quarvel/dos/), so a
# built quarvel-setup finds the samples and the DOS programs without an install.
include(GNUInstallDirs)

quarvel_subdirs(setup)

file(GLOB quarvel_sample_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*)
set(quarvel_built_samples)
foreach(sample ${quarvel_sample_files})
  get_filename_component(name ${sample} NAME)
  set(copy ${CMAKE_BINARY_DIR}/share/quarvel/${name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${sample} ${copy}
    DEPENDS ${sample}
    COMMENT "Sample ${name}")
  list(APPEND quarvel_built_samples ${copy})
endforeach()
add_custom_target(quarvel_samples ALL DEPENDS ${quarvel_built_samples})
if(TARGET quarvel-setup)
  add_dependencies(quarvel-setup quarvel_samples)
  if(TARGET quarvel_dos)
    add_dependencies(quarvel-setup quarvel_dos)
  endif()
endif()

set(quarvel_programs)
foreach(program quarvel gtusernum quarvelsig quarvel-setup quarvel-bridge)
  if(TARGET ${program})
    list(APPEND quarvel_programs ${program})
  endif()
endforeach()
install(TARGETS ${quarvel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB quarvel_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
install(FILES ${quarvel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${quarvel_sample_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel)
if(TARGET quarvel_dos)
  install(FILES ${CMAKE_BINARY_DIR}/share/quarvel/dos/QUARVEL.COM ${CMAKE_BINARY_DIR}/share/quarvel/dos/GTUSERNU.COM
          DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel/dos)
endif()
