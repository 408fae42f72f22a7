# The debug symbols of what the package ships, for the release archive of symbols: a component
# of its own that the default install leaves out, so the installed tree stays as it is.
if(RTM_DEBUG_SYMBOLS STREQUAL "pdb")
    foreach(target RuntimeManager rtm)
        # lld writes each image's PDB beside it, under the image's base name.
        install(FILES $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb
                DESTINATION bin COMPONENT symbols EXCLUDE_FROM_ALL)
    endforeach()
endif()
