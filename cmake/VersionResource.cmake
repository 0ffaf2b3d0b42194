# Gives a Windows program a version resource: the project's version and a description,
# shown in its Properties and by installers.
function(kavrena_version_resource target description)
    string(REPLACE "." "," KAVRENA_VERSION_COMMAS ${PROJECT_VERSION})
    set(KAVRENA_VERSION_DESCRIPTION "${description}")
    set(KAVRENA_VERSION_NAME "$<TARGET_FILE_NAME:${target}>")
    set(KAVRENA_VERSION_TARGET ${target})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc.in @ONLY)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc
         INPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc.in)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
endfunction()
