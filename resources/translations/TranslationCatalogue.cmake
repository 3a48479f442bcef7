# orvel_add_translation_catalogue(<target>): merges the translation sources in
# this folder into one JSON document (OrvelLanguages.json) at build time and
# compiles it into <target> as OrvelLanguageData::OrvelLanguages_json.
function(orvel_add_translation_catalogue target)
    set(source_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${source_dir}/*.json")
    set(output_json "${CMAKE_CURRENT_BINARY_DIR}/OrvelLanguages.json")
    set(output_source "${CMAKE_CURRENT_BINARY_DIR}/OrvelLanguages.cpp")

    add_custom_command(
        OUTPUT "${output_json}" "${output_source}"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${source_dir}" "-DOUTPUT_JSON=${output_json}"
                "-DOUTPUT_SOURCE=${output_source}" -P "${source_dir}/MergeCatalogue.cmake"
        DEPENDS ${inputs} "${source_dir}/MergeCatalogue.cmake"
        COMMENT "Merging the translation catalogue"
        VERBATIM)

    target_sources(${target} PRIVATE "${output_source}")
endfunction()
