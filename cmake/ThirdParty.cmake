# Libraries that scripts/setup unpacks into third_party/, as imported targets.
set(OVELMERE_THIRD_PARTY ${CMAKE_SOURCE_DIR}/third_party)

foreach(required duckdb/lib/libduckdb.so duckdb/include/duckdb.h
                 onnxruntime/lib/libonnxruntime.so onnxruntime/include/onnxruntime_cxx_api.h)
    if(NOT EXISTS ${OVELMERE_THIRD_PARTY}/${required})
        message(FATAL_ERROR "third_party/${required} is missing: run scripts/setup first.")
    endif()
endforeach()

add_library(ThirdParty::DuckDB SHARED IMPORTED GLOBAL)
set_target_properties(ThirdParty::DuckDB PROPERTIES
    IMPORTED_LOCATION ${OVELMERE_THIRD_PARTY}/duckdb/lib/libduckdb.so
    IMPORTED_NO_SONAME ON)
# SYSTEM: warnings in vendor headers are not ours to fix.
target_include_directories(ThirdParty::DuckDB SYSTEM INTERFACE ${OVELMERE_THIRD_PARTY}/duckdb/include)

add_library(ThirdParty::OnnxRuntime SHARED IMPORTED GLOBAL)
set_target_properties(ThirdParty::OnnxRuntime PROPERTIES
    IMPORTED_LOCATION ${OVELMERE_THIRD_PARTY}/onnxruntime/lib/libonnxruntime.so.1
    IMPORTED_SONAME libonnxruntime.so.1)
target_include_directories(ThirdParty::OnnxRuntime SYSTEM INTERFACE ${OVELMERE_THIRD_PARTY}/onnxruntime/include)

# Programs find these libraries through their rpath, wherever the build tree lies.
set(CMAKE_BUILD_RPATH ${OVELMERE_THIRD_PARTY}/duckdb/lib ${OVELMERE_THIRD_PARTY}/onnxruntime/lib)

find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

# Model files shipped beside the program.
file(MAKE_DIRECTORY ${OVELMERE_MODELS_DIRECTORY})
file(GLOB OVELMERE_THIRD_PARTY_MODELS ${OVELMERE_THIRD_PARTY}/models/*.onnx)
foreach(model ${OVELMERE_THIRD_PARTY_MODELS})
    get_filename_component(model_name ${model} NAME)
    configure_file(${model} ${OVELMERE_MODELS_DIRECTORY}/${model_name} COPYONLY)
endforeach()
