# kit_add_resources(TARGET target INDEX file FUNCTION accessor [EXPORT])
# Compiles the resources listed in INDEX into `target`: their bytes, the resource-name table
# and the sorted named-id table, reachable through the C++ function FUNCTION
# (`const KitResourceBundle* FUNCTION()`); EXPORT also exports `brevalo_kit_resources`, the
# symbol SResProviderPE looks for in a module.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KIT_RESOURCE_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/gen_resources.py)

function(kit_add_resources)
  cmake_parse_arguments(R "EXPORT" "TARGET;INDEX;FUNCTION" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${R_TARGET}_${R_FUNCTION}.cc)
  set(args --index ${R_INDEX} --out ${out} --function ${R_FUNCTION} --depfile ${out}.d)
  if(R_EXPORT)
    list(APPEND args --export)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND Python3::Interpreter ${KIT_RESOURCE_GENERATOR} ${args}
    DEPENDS ${R_INDEX} ${KIT_RESOURCE_GENERATOR}
    DEPFILE ${out}.d
    COMMENT "Compiling kit resources of ${R_INDEX}"
    VERBATIM)
  target_sources(${R_TARGET} PRIVATE ${out})
  # Every bundle names its tables alike inside an anonymous namespace (kData0, kEntries), and it is
  # data with nothing to share: it compiles on its own, outside a unity build.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${R_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
