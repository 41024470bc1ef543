# The core half of the boundary, generated from interface.json into the build tree:
# the C header (ovelmerecore/ovelmerecore.h, public, copied into a folder of its own), the records and converters,
# the checksum functions and the entry points of the bound operations.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(OVELMERE_BOUNDARY_TABLE ${CMAKE_SOURCE_DIR}/core/api/interface.json)
set(OVELMERE_BOUNDARY_TOOLS
    ${CMAKE_SOURCE_DIR}/tools/boundary/generate_boundary.py
    ${CMAKE_SOURCE_DIR}/tools/boundary/interface_model.py
    ${CMAKE_SOURCE_DIR}/tools/boundary/core_side.py
    ${CMAKE_SOURCE_DIR}/tools/boundary/app_side.py)
set(OVELMERECORE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/core)
set(OVELMERECORE_GENERATED_FILES
    ${OVELMERECORE_GENERATED_DIR}/ovelmerecore/ovelmerecore.h
    ${OVELMERECORE_GENERATED_DIR}/boundary/CoreApiRecords.h
    ${OVELMERECORE_GENERATED_DIR}/boundary/CoreApiCodec.h
    ${OVELMERECORE_GENERATED_DIR}/boundary/CoreApiCodec.cpp
    ${OVELMERECORE_GENERATED_DIR}/boundary/CoreOperationBodies.h
    ${OVELMERECORE_GENERATED_DIR}/boundary/CoreEntryPoints.cpp
    ${OVELMERECORE_GENERATED_DIR}/boundary/CoreValueEcho.cpp)
add_custom_command(
    OUTPUT ${OVELMERECORE_GENERATED_FILES}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/boundary/generate_boundary.py
            --table ${OVELMERE_BOUNDARY_TABLE} --side core --out ${OVELMERECORE_GENERATED_DIR}
    DEPENDS ${OVELMERE_BOUNDARY_TABLE} ${OVELMERE_BOUNDARY_TOOLS}
    COMMENT "Generating the core boundary from the interface table"
    VERBATIM)
target_sources(ovelmerecore PRIVATE ${OVELMERECORE_GENERATED_FILES})
target_include_directories(ovelmerecore PRIVATE ${OVELMERECORE_GENERATED_DIR})

# The public C header alone, in a folder of its own, is what users of the library include.
set(OVELMERECORE_PUBLIC_DIR ${CMAKE_BINARY_DIR}/generated/core-public)
add_custom_command(
    OUTPUT ${OVELMERECORE_PUBLIC_DIR}/ovelmerecore/ovelmerecore.h
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OVELMERECORE_GENERATED_DIR}/ovelmerecore/ovelmerecore.h
            ${OVELMERECORE_PUBLIC_DIR}/ovelmerecore/ovelmerecore.h
    DEPENDS ${OVELMERECORE_GENERATED_DIR}/ovelmerecore/ovelmerecore.h
    VERBATIM)
target_sources(ovelmerecore PRIVATE ${OVELMERECORE_PUBLIC_DIR}/ovelmerecore/ovelmerecore.h)
target_include_directories(ovelmerecore INTERFACE ${OVELMERECORE_PUBLIC_DIR})
