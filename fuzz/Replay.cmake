# The fuzz targets' checks replayed over their seeds in the ordinary test build (any
# compiler, no libFuzzer): each seed, and each input a fuzzer once broke on, stays checked.
set(KAVRENA_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kavrena_fuzz_replay name source)
    add_executable(${name}_replay ${KAVRENA_FUZZ_DIR}/${source} ${KAVRENA_FUZZ_DIR}/FuzzSupport.cpp
                                  ${KAVRENA_FUZZ_DIR}/ReplayMain.cpp)
    target_include_directories(${name}_replay PRIVATE ${KAVRENA_FUZZ_DIR})
    target_link_libraries(${name}_replay PRIVATE kavrena_core)
    add_test(NAME FuzzReplay.${name}
             COMMAND ${name}_replay ${KAVRENA_FUZZ_DIR}/corpus/${name} ${CMAKE_CURRENT_SOURCE_DIR}/data)
endfunction()

kavrena_fuzz_replay(id3v1 ID3v1Fuzz.cpp)
kavrena_fuzz_replay(id3v2 ID3v2Fuzz.cpp)
kavrena_fuzz_replay(batch BatchRunFuzz.cpp)
