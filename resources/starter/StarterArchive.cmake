# orvel_add_starter_archive(<target>): builds the starter content archive at
# build time with a small program of our own (resources/starter) and compiles
# it into <target> as OrvelStarterData::OrvelStarter_zip. The program writes
# the same bytes for the same sources, so the archive and its SHA-256 (which
# names the installed folder) change only when the content does.
function(orvel_add_starter_archive target)
    set(source_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto) # SHA-256 for the manifest

    add_executable(orvel_starter_builder
        "${source_dir}/StarterArchiveBuilder.cpp"
        "${PROJECT_SOURCE_DIR}/content/WavetableLayout.cpp")
    target_include_directories(orvel_starter_builder PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(orvel_starter_builder PRIVATE OpenSSL::Crypto)
    orvel_strict_warnings("${source_dir}/StarterArchiveBuilder.cpp" "${PROJECT_SOURCE_DIR}/content/WavetableLayout.cpp")

    set(archive "${CMAKE_CURRENT_BINARY_DIR}/starter/OrvelStarter.zip")
    # The framework's binary-data step wants its input to exist when CMake runs;
    # the build replaces this placeholder before the data is compiled.
    if(NOT EXISTS "${archive}")
        file(WRITE "${archive}" "")
    endif()

    juce_add_binary_data(OrvelStarterData
        HEADER_NAME OrvelStarterData.h
        NAMESPACE OrvelStarterData
        SOURCES "${archive}")

    # That step re-runs only when its input list changes, so building the
    # archive touches the list as well.
    set(input_list "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_OrvelStarterData/JuceLibraryCode/input_file_list")
    add_custom_command(
        OUTPUT "${archive}" "${input_list}"
        COMMAND orvel_starter_builder "${archive}" "${PROJECT_VERSION}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${input_list}"
        DEPENDS orvel_starter_builder
        COMMENT "Building the starter content archive"
        VERBATIM)

    target_link_libraries(${target} PRIVATE OrvelStarterData)
endfunction()
